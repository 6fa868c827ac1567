// The digest of the stock collision shapes as the data build made them.
#include "kv_stock_shapes.h"

extern const char g_stock_shapes_expected[] = KV_STOCK_SHAPES_DIGEST;
