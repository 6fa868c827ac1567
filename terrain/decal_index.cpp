/*
 * Keeps a coarse grid of sorted decal numbers in step with the terrain's decals array, so a lookup
 * by area need not scan the whole array. A decal's placement gives a bounding box, the box gives a
 * rectangle of cells, and the decal's number goes into each of those cells. Removal works the
 * cells out again from the stored placement instead of searching the grid, so the placement must
 * not change between insert and remove. Queries merge the cells they cover through two shared
 * scratch lists. Both insert and remove also mark the ground under the decal stale.
 */
#include "terrain/decal_index.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/services.h"

namespace {

struct DecalBox {
    float hx, hz;
};

// Half extents of the upright box around the turned rectangle: each axis adds the projections of
// half the length and half the width. With size 2, aspect 2 and angle 0 this gives hx 2 and hz 1;
// a quarter turn swaps them.
DecalBox decal_box(const Decal *d)
{
    float length = d->aspect * d->size;
    DecalBox box;
    box.hx = fabsf(length * d->cos_angle / 2.0f) + fabsf(d->size * d->sin_angle / 2.0f);
    box.hz = fabsf(length * d->sin_angle / 2.0f) + fabsf(d->size * d->cos_angle / 2.0f);
    return box;
}

// Columns follow x and rows follow z; both ends are inclusive.
struct CellRect {
    int c0, r0, c1, r1;
};

// The corners are clamped to the grid, so a decal lying off the field is still listed in the
// border cells nearest to it.
CellRect decal_cells(const Terrain *terrain, const Decal *d)
{
    DecalBox box = decal_box(d);
    return {decal_index_cell(terrain, d->x - box.hx), decal_index_cell(terrain, d->z - box.hz),
            decal_index_cell(terrain, d->x + box.hx), decal_index_cell(terrain, d->z + box.hz)};
}

inline int32_t *list_data(const GrowArray *list) { return (int32_t *)list->data; }

// Inserts value before the first entry greater than it; dropped when the list cannot grow.
void list_insert_sorted(GrowArray *list, int32_t value)
{
    int at = 0;
    // Found before the append, while count still covers only the old entries.
    while (at < list->count && list_data(list)[at] <= value)
        at++;
    if (!vesk_grow_array_append(list, nullptr))
        return;
    // Read after the append, which may have moved the storage.
    int32_t *data = list_data(list);
    // The count already includes the new slot, so count - 1 - at is the old tail. Inserting 5 into
    // 1, 4, 9 gives at = 2 and moves one entry, the 9.
    memmove(data + at + 1, data + at, (size_t)(list->count - 1 - at) * sizeof(int32_t));
    data[at] = value;
}

void list_remove_first(GrowArray *list, int32_t value)
{
    // Closes the gap by shifting the tail, which keeps the order the merge relies on; a value that
    // is not listed changes nothing.
    int32_t *data = list_data(list);
    for (int at = 0; at < list->count; at++) {
        if (data[at] == value) {
            memmove(data + at, data + at + 1, (size_t)(list->count - 1 - at) * sizeof(int32_t));
            list->count--;
            return;
        }
    }
}

// Room for need entries, doubling like an append does; 0 when it cannot grow.
int list_reserve(GrowArray *list, int need)
{
    if (list->element_size != (int)sizeof(int32_t))
        return 0;
    if (need <= list->capacity)
        return 1;
    // Counted in 64 bits so the doubling cannot overflow before the limit check. A capacity of 16
    // with need 40 becomes 64.
    int64_t capacity = list->capacity > 0 ? list->capacity : 16;
    while (capacity < need)
        capacity *= 2;
    if (capacity > INT32_MAX)
        return 0;
    // The result goes into its own pointer, so on failure the list keeps its old block and
    // entries.
    void *data = realloc(list->data, (size_t)capacity * sizeof(int32_t));
    if (!data)
        return 0;
    list->data = data;
    list->capacity = (int)capacity;
    return 1;
}

// out = the union of two increasing lists, equal entries once.
void list_merge(const GrowArray *a, const GrowArray *b, GrowArray *out)
{
    // Emptied before the inputs are read, so out must be neither a nor b.
    out->count = 0;
    // The sum of both counts is the worst case, with no shared entries, so the writes below need
    // no bounds checks.
    if (list_reserve(out, a->count + b->count)) {
        const int32_t *pa = list_data(a), *pb = list_data(b);
        int32_t *po = list_data(out);
        int i = 0, j = 0, k = 0;
        while (i < a->count && j < b->count) {
            int32_t va = pa[i], vb = pb[j];
            // Equal heads write one entry and advance both sides: 1, 3 merged with 3, 5 gives 1,
            // 3, 5.
            po[k++] = va < vb ? va : vb;
            i += va <= vb;
            j += vb <= va;
        }
        while (i < a->count)
            po[k++] = pa[i++];
        while (j < b->count)
            po[k++] = pb[j++];
        out->count = k;
        return;
    }
    // Short of memory: as many entries as still fit, the rest dropped.
    const int32_t *pa = list_data(a), *pb = list_data(b);
    int i = 0, j = 0;
    while (i < a->count && j < b->count) {
        int32_t v;
        if (pa[i] < pb[j]) {
            v = pa[i++];
        } else if (pb[j] < pa[i]) {
            v = pb[j++];
        } else {
            v = pa[i++];
            j++;
        }
        vesk_grow_array_append(out, &v);
    }
    for (; i < a->count; i++)
        vesk_grow_array_append(out, &pa[i]);
    for (; j < b->count; j++)
        vesk_grow_array_append(out, &pb[j]);
}

const Decal *decal_at(const Terrain *terrain, int i)
{
    return (const Decal *)grow_array_at(&terrain->decals, i);
}

}  // namespace

int decal_index_cell(const Terrain *terrain, float v)
{
    float f = 8.0f * v / terrain->extent;
    // The negated test also sends NaN to cell 0.
    if (!(f >= 0.0f))
        return 0;
    // Tested before the conversion, so huge values never reach the int cast. With an extent of
    // 1024, v = 300 gives f = 2.34 and cell 2.
    if (f >= 7.0f)
        return 7;
    return (int)floorf(f);
}

int terrain_decals_init(Terrain *terrain)
{
    terrain_decals_free(terrain);
    int ok = grow_array_init(&terrain->decals, (int)sizeof(Decal));
    // The &= lets the loops run on after a failure, so each list has been through its init before
    // the cleanup below.
    for (auto &row : terrain->decal_index.cells)
        for (GrowArray &cell : row)
            ok &= grow_array_init(&cell, (int)sizeof(int32_t));
    for (GrowArray &list : terrain->decal_index.query_lists)
        ok &= grow_array_init(&list, (int)sizeof(int32_t));
    if (!ok)
        terrain_decals_free(terrain);
    return ok;
}

void terrain_decals_free(Terrain *terrain)
{
    grow_array_free(&terrain->decals);
    for (auto &row : terrain->decal_index.cells)
        for (GrowArray &cell : row)
            grow_array_free(&cell);
    for (GrowArray &list : terrain->decal_index.query_lists)
        grow_array_free(&list);
}

// For a decal already in the index, call decal_index_remove first and decal_index_insert
// afterwards; otherwise the removal looks in the cells of the new placement and leaves entries in
// the old ones.
void decal_set_geometry(Decal *decal, float x, float z, float angle, float size, float aspect)
{
    decal->x = x;
    decal->z = z;
    decal->angle = angle;
    decal->size = size;
    decal->aspect = aspect;
    decal->sin_angle = sinf(angle);
    decal->cos_angle = cosf(angle);
}

// Decal i must already be in the array with its geometry set. There is no check for an existing
// entry, so inserting twice lists it twice.
void decal_index_insert(Terrain *terrain, int i)
{
    const Decal *d = decal_at(terrain, i);
    if (!d)
        return;
    decal_mark_dirty(terrain, i);
    CellRect rect = decal_cells(terrain, d);
    for (int r = rect.r0; r <= rect.r1; r++)
        for (int c = rect.c0; c <= rect.c1; c++)
            list_insert_sorted(&terrain->decal_index.cells[r][c], i);
}

// Needs the decal still in the array with the placement it was inserted with. Higher numbers are
// left as they are; shifting them is the job of decal_index_renumber.
void decal_index_remove(Terrain *terrain, int i)
{
    const Decal *d = decal_at(terrain, i);
    if (!d)
        return;
    decal_mark_dirty(terrain, i);
    CellRect rect = decal_cells(terrain, d);
    for (int r = rect.r0; r <= rect.r1; r++)
        for (int c = rect.c0; c <= rect.c1; c++)
            list_remove_first(&terrain->decal_index.cells[r][c], i);
}

// After decal 4 is taken out, from 5 and delta -1 turn 3, 5, 7 into 3, 4, 6. Entry 4 must be gone
// from the cells by then, or the lists would hold it twice.
void decal_index_renumber(Terrain *terrain, int from, int delta)
{
    for (auto &row : terrain->decal_index.cells) {
        for (GrowArray &cell : row) {
            int32_t *data = list_data(&cell);
            for (int k = 0; k < cell.count; k++)
                if (data[k] >= from)
                    data[k] += delta;
        }
    }
}

const GrowArray *decal_index_query(Terrain *terrain, float x0, float z0, float x1, float z1)
{
    DecalIndex *index = &terrain->decal_index;
    int c0 = decal_index_cell(terrain, x0), r0 = decal_index_cell(terrain, z0);
    int c1 = decal_index_cell(terrain, x1), r1 = decal_index_cell(terrain, z1);
    // The cell's own list is handed out without copying, so inserting or removing decals while
    // reading it changes it underfoot.
    if (c0 == c1 && r0 == r1)
        return &index->cells[r0][c0];
    index->query_lists[0].count = 0;
    index->query_lists[1].count = 0;
    int current = 0;
    for (int r = r0; r <= r1; r++) {
        for (int c = c0; c <= c1; c++) {
            // The two scratch lists take turns as input and output, because a merge cannot write
            // into its own input; current names the one holding the union so far.
            list_merge(&index->query_lists[current], &index->cells[r][c],
                       &index->query_lists[1 - current]);
            current = 1 - current;
        }
    }
    return &index->query_lists[current];
}

void decal_index_rebuild(Terrain *terrain)
{
    for (auto &row : terrain->decal_index.cells)
        for (GrowArray &cell : row)
            cell.count = 0;
    // Ascending numbers land at the end of each list, so no entries have to be shifted.
    for (int i = 0; i < terrain->decals.count; i++)
        decal_index_insert(terrain, i);
}

void decal_mark_dirty(Terrain *terrain, int i)
{
    const Decal *d = decal_at(terrain, i);
    if (!d)
        return;
    DecalBox box = decal_box(d);
    // Truncated toward zero like the original sample bounds; limiting to
    // [-1, S] first changes no overlap and keeps NaN away from the conversion.
    float hi = (float)terrain->samples;
    auto sample = [terrain, hi](float v) {
        v = v / terrain->spacing;
        if (!(v >= -1.0f))
            v = -1.0f;
        if (v > hi)
            v = hi;
        return (int64_t)v;
    };
    // With a spacing of 2, a box from 5 to 9 marks samples 2 to 4.
    terrain_mark_ground_stale(terrain, sample(d->x - box.hx), sample(d->z - box.hz),
                              sample(d->x + box.hx), sample(d->z + box.hz));
}
