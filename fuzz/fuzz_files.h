// A private temporary folder for fuzz targets whose readers take file names.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline std::string &fuzz_folder_path()
{
    static std::string path;
    return path;
}

inline void fuzz_folder_remove()
{
    const std::string &folder = fuzz_folder_path();
    if (folder.empty())
        return;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir))
            if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
                unlink((folder + "/" + entry->d_name).c_str());
        closedir(dir);
    }
    rmdir(folder.c_str());
}

// The folder (made on the first call, removed at exit), or "" when it cannot be made.
inline const std::string &fuzz_folder()
{
    std::string &folder = fuzz_folder_path();
    if (folder.empty()) {
        char templ[] = "/tmp/korvale_fuzz_XXXXXX";
        if (mkdtemp(templ)) {
            folder = templ;
            atexit(fuzz_folder_remove);
        }
    }
    return folder;
}

// Writes the bytes as a file; 1 on success.
inline int fuzz_file_write(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    int ok = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && ok;
}
