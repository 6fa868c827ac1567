// The engine-sound maker: the class-default ".braap" files and one sample
// table per engine kind, with raw 16-bit samples synthesised from firing
// pulses (a decaying burst of harmonics plus filtered noise). Everything is
// computed from fixed numbers, so every run writes the same bytes.
//
//   kvsound <data folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#define RATE 44100
#define PERIOD 4 // firings a sample holds

struct EngineKind {
    const char *prefix;       // file names
    float firings_per_rev;    // 0.5 four-stroke, 1 two-stroke
    float rows[4];            // rpm of each row
    float resonance;          // Hz of the pulse's lowest partial
    int harmonics;            // partials at full load
    float decay;              // share of the firing interval the pulse lasts
    float noise;              // share of noise at full load
    const char *remap_row0;   // firing order of the low row, or ""
};

static const EngineKind KINDS[] = {
    {"fourstroke", 0.5f, {1500, 4000, 7000, 10500}, 95.0f, 7, 0.30f, 0.25f, ""},
    {"twostroke", 1.0f, {2000, 5500, 9000, 12500}, 210.0f, 11, 0.45f, 0.45f, "0 2 1 3 "},
};

// A small deterministic noise source.
static uint32_t g_noise = 0x2545F491u;
static float noise_next(void)
{
    g_noise = g_noise * 1664525u + 1013904223u;
    return (float)((g_noise >> 8) & 0xffff) / 32768.0f - 1.0f;
}

// PERIOD firings of one cell: each chunk is one firing interval at the row's rpm.
static std::vector<float> cell_make(const EngineKind &k, float rpm, float load)
{
    const double pi = 3.14159265358979323846;
    int chunk = (int)lround(RATE * 60.0 / (rpm * k.firings_per_rev));
    std::vector<float> out((size_t)chunk * PERIOD);
    int partials = 2 + (int)lround(load * (k.harmonics - 2));
    float amplitude = 0.35f + 0.55f * load;
    float noise_share = k.noise * (0.3f + 0.7f * load);
    float lowpass = 0;
    for (int f = 0; f < PERIOD; f++) {
        // Firings differ a little, as real ones do.
        float strength = 1.0f + 0.07f * (float)((f * 5) % 3 - 1);
        float tau = k.decay * (float)chunk * (1.0f + 0.05f * (float)(f % 2));
        for (int t = 0; t < chunk; t++) {
            float attack = fminf(1.0f, (float)t / (0.02f * (float)chunk + 1.0f));
            float env = attack * expf(-(float)t / tau);
            double x = 0;
            for (int h = 1; h <= partials; h++)
                x += sin(2 * pi * k.resonance * h * t / RATE + 0.7 * h) / h;
            lowpass += 0.35f * (noise_next() - lowpass);
            float s = (float)x * (1 - noise_share) + lowpass * 2.5f * noise_share;
            out[(size_t)f * chunk + t] = amplitude * strength * env * s;
        }
    }
    float peak = 0;
    for (float v : out)
        peak = fmaxf(peak, fabsf(v));
    float norm = peak > 0 ? (0.45f + 0.4f * load) / peak : 0;
    for (float &v : out)
        v *= norm;
    return out;
}

static int raw_write(const std::string &path, const std::vector<float> &samples)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    for (float v : samples) {
        long s = lrintf(v * 32767.0f);
        s = s < -32768 ? -32768 : s > 32767 ? 32767 : s;
        unsigned char b[2] = {(unsigned char)(s & 0xff), (unsigned char)((s >> 8) & 0xff)};
        fwrite(b, 1, 2, f);
    }
    return fclose(f) == 0;
}

static int text_write(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(text.data(), 1, text.size(), f);
    return fclose(f) == 0;
}

static int table_make(const std::string &folder, const EngineKind &k)
{
    std::string table = "SOUNDTABLE 4 2\n";
    char line[256];
    for (float r : k.rows) {
        snprintf(line, sizeof line, "%g ", r);
        table += line;
    }
    table += "\n0 1\n";
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 2; c++) {
            char name[64];
            snprintf(name, sizeof name, "%s_%d_%d.raw", k.prefix, r, c);
            g_noise = 0x2545F491u + (uint32_t)(r * 2 + c) * 7919u;
            if (!raw_write(folder + "/engine/" + name, cell_make(k, k.rows[r], (float)c)))
                return 0;
            snprintf(line, sizeof line, "%s-1 %d @engine/%s\n", r == 0 ? k.remap_row0 : "", PERIOD, name);
            table += line;
        }
    return text_write(folder + "/engine/" + k.prefix + ".table", table);
}

struct Description {
    const char *file;
    const char *table;
    float low, high; // engine torque (lbf ft) for load 0 and 1
    const char *pipe;
    const char *extra;
};

static const Description DESCRIPTIONS[] = {
    {"default50.braap", "twostroke", -2.0f, 3.5f, "pipe 1.0 0.3 -0.55", "minrpm 1500\n"},
    {"default125.braap", "twostroke", -4.0f, 15.0f, "pipe 1.5 0.3 -0.6", ""},
    {"default250.braap", "twostroke", -5.0f, 25.0f, "pipe 1.75 0.3 -0.65", ""},
    {"default250f.braap", "fourstroke", -6.0f, 16.0f, "pipe 4.0 0.9182072 -0.5", "bias 0 60 -40 20\n"},
    {"default450f.braap", "fourstroke", -8.0f, 25.0f, "pipe 5.0 0.9182072 -0.55", "bias 0 80 -60 30\n"},
};

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: kvsound <data folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    mkdir((folder + "/engine").c_str(), 0755);
    for (const EngineKind &k : KINDS)
        if (!table_make(folder, k)) {
            fprintf(stderr, "kvsound: cannot write the %s table in %s\n", k.prefix, folder.c_str());
            return 1;
        }
    for (const Description &d : DESCRIPTIONS) {
        char text[512];
        snprintf(text, sizeof text,
                 "# Engine sound of the class default (made by kvsound)\n%s\nlowtorque %g\nhightorque %g\n%s"
                 "soundtable @engine/%s.table\n",
                 d.pipe, d.low, d.high, d.extra, d.table);
        if (!text_write(folder + "/" + d.file, text)) {
            fprintf(stderr, "kvsound: cannot write %s in %s\n", d.file, folder.c_str());
            return 1;
        }
    }
    return 0;
}
