#include "tools/kvdata/kvdata.h"
void make_title(DataOutput *) {}
