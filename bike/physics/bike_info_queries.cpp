// Setup values of a model as the menus show them, and its rear linkage curve.
#include "bike/physics/bike_info.h"

static float clamp_unit(float f)
{
    // A NaN fraction reads as 0, like any other value below the range.
    if (!(f > 0))
        return 0;
    return f < 1 ? f : 1;
}

static float range_at(const float range[2], float fraction)
{
    float f = clamp_unit(fraction);
    return range[0] + f * (range[1] - range[0]);
}

// lbf/ft for both legs to kgf/mm per leg, and lbf/ft to kgf/mm, ft to mm.
static const float LBF_FT_TO_KGF_MM_PER_LEG = 0.0007440819724087572f;
static const float LBF_FT_TO_KGF_MM = 0.0014881639448175144f;
static const float FT_TO_MM = 304.8f;

float bike_info_fork_spring_rate(const BikeInfo *info, float fraction)
{
    return range_at(info->fork_spring_range, fraction) * LBF_FT_TO_KGF_MM_PER_LEG;
}

float bike_info_fork_preload(const BikeInfo *info, float fraction)
{
    return range_at(info->fork_preload_range, fraction) * FT_TO_MM;
}

float bike_info_fork_oil_level(const BikeInfo *info, float fraction)
{
    return range_at(info->fork_oil_level_range, fraction) * FT_TO_MM;
}

float bike_info_shock_spring_rate(const BikeInfo *info, float fraction)
{
    return range_at(info->shock_spring_range, fraction) * LBF_FT_TO_KGF_MM;
}

float bike_info_shock_preload(const BikeInfo *info, float fraction)
{
    return range_at(info->shock_preload_range, fraction) * FT_TO_MM;
}

float bike_info_front_sprocket(const BikeInfo *info)
{
    return info->front_sprocket;
}

float bike_info_rear_sprocket(const BikeInfo *info)
{
    return info->rear_sprocket;
}

// The piece of the linkage curve that holds x: its start and end values, end
// tangents (slopes times the piece's length), length and own parameter t.
struct LinkagePiece {
    float start, delta, m0, m1, length, t;
};

static LinkagePiece linkage_piece(const BikeInfo *info, float fraction)
{
    float x = clamp_unit(fraction);
    float k = info->linkage_split;
    LinkagePiece p;
    if (x <= k) {
        p.length = k;
        p.start = 0;
        p.delta = info->shock_travel_split;
        p.m0 = info->linkage_slope_start * k;
        p.m1 = info->linkage_slope_split * k;
        p.t = k > 0 ? x / k : 0;
    } else {
        p.length = 1 - k;
        p.start = info->shock_travel_split;
        p.delta = info->shock_travel_full - info->shock_travel_split;
        p.m0 = info->linkage_slope_split * (1 - k);
        p.m1 = info->linkage_slope_end * (1 - k);
        p.t = (x - k) / (1 - k);
    }
    return p;
}

float bike_info_linkage(const BikeInfo *info, float fraction)
{
    LinkagePiece p = linkage_piece(info, fraction);
    float a = 3 * p.delta - 2 * p.m0 - p.m1;
    float b = p.m0 + p.m1 - 2 * p.delta;
    return p.start + p.m0 * p.t + a * p.t * p.t + b * p.t * p.t * p.t;
}

float bike_info_linkage_leverage(const BikeInfo *info, float fraction)
{
    LinkagePiece p = linkage_piece(info, fraction);
    if (!(p.length > 0))
        return 0;
    float a = 3 * p.delta - 2 * p.m0 - p.m1;
    float b = p.m0 + p.m1 - 2 * p.delta;
    return (p.m0 + 2 * a * p.t + 3 * b * p.t * p.t) / p.length;
}
