// "edinfo": the editor's own track file, the gradients with their profiles.
#include <cctype>
#include <cmath>
#include <cstring>

#include "editor/editor.h"
#include "files/line_text.h"
#include "files/services.h"
#include "files/stream.h"
#include "track/track_files.h"

// The keyword at the line's start, followed by white space or the end; the
// line's stream then points past the white space after it.
static int keyword_at(LineText *line, int start, const char *keyword)
{
    size_t n = strlen(keyword);
    const char *p = line->text + start;
    // strncmp stops at the terminator, so a line shorter than the keyword just fails to match.
    if (strncmp(p, keyword, n) != 0)
        return 0;
    int c = (unsigned char)p[n];
    // Demanding white space or the end keeps "add_points" from passing as "add_point".
    if (c != 0 && !isspace(c))
        return 0;
    int at = start + (int)n;
    while (at < line->length && isspace((unsigned char)line->text[at]))
        at++;
    line_text_scan_from(line, at);
    return 1;
}

static int all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return 0;
    return 1;
}

// All four numbers are checked before anything is created, so a malformed line adds no gradient.
static void read_add_gradient(LineText *line)
{
    float v[4];
    if (stream_scanf(&line->stream, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4 || !all_finite(v, 4))
        return;
    gradient_new();
    Gradient *g = gradient_selected();
    if (!g)
        return;
    // gradient_new starts with a flat default profile; it is emptied because the add_point lines
    // that follow supply the whole profile.
    g->points.count = 0;
    g->segment_types.count = 0;
    g->x0 = v[0];
    g->z0 = v[1];
    g->x1 = v[2];
    g->z1 = v[3];
}

// The point goes to the selected gradient, normally the one the preceding add_gradient line made,
// so the order of lines in the file matters.
static void read_add_point(LineText *line)
{
    int type;
    float v[2];
    if (stream_scanf(&line->stream, "%d %f %f", &type, &v[0], &v[1]) != 3 || !all_finite(v, 2))
        return;
    Gradient *g = gradient_selected();
    if (!g)
        return;
    GradientPoint p = {v[0], v[1]};
    // Any type number other than 1 is read as a straight segment.
    uint8_t t = type == 1 ? SEGMENT_CURVE : SEGMENT_LINE;
    grow_array_append(&g->points, &p);
    grow_array_append(&g->segment_types, &t);
    // If only one of the two appends succeeded, the lengths differ; cutting both to the shorter
    // one drops the half-added point.
    int n = g->points.count < g->segment_types.count ? g->points.count : g->segment_types.count;
    g->points.count = n;
    g->segment_types.count = n;
}

void edinfo_read(Stream *stream)
{
    LineText line;
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    // Lines that start with neither keyword are passed over without ending the read.
    while (line_text_read(&line, stream, EDINFO_LINE_CHARS)) {
        int at = 0;
        while (at < line.length && isspace((unsigned char)line.text[at]))
            at++;
        if (keyword_at(&line, at, "add_gradient"))
            read_add_gradient(&line);
        else if (keyword_at(&line, at, "add_point"))
            read_add_point(&line);
    }
}

// Each gradient is written before its own points, the order that edinfo_read needs to attach them.
void edinfo_write(Stream *stream)
{
    const Gradient *g = (const Gradient *)g_editor.gradients.data;
    for (int i = 0; g && i < g_editor.gradients.count; i++) {
        stream_printf(stream, "add_gradient %f %f %f %f\n", g[i].x0, g[i].z0, g[i].x1, g[i].z1);
        const GradientPoint *p = (const GradientPoint *)g[i].points.data;
        const uint8_t *types = (const uint8_t *)g[i].segment_types.data;
        // The shorter count bounds the loop, so neither array is read past its end.
        int n = g[i].points.count < g[i].segment_types.count ? g[i].points.count : g[i].segment_types.count;
        for (int k = 0; k < n; k++)
            stream_printf(stream, "add_point %d %f %f\n", types[k], p[k].distance, p[k].height);
    }
}

int edinfo_save()
{
    return track_file_save("edinfo", edinfo_write);
}
