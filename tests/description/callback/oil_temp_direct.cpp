// The needle's value routine of a gauge whose description names a callback: the host variable
// is the oil temperature in degrees, shown as it is on the 40 to 140 scale, limited to it, and a
// value that is not a number shows 40. Anything above 120 shows the top of the scale, so that
// a test can tell this routine from a linear map.
#include "gauge_module.h"

double GAUGE_CALL oil_temp_direct_value(ModuleVariable* source_var)
{
    const double t = source_var->value;
    if (t > 120.0) return 140.0;
    if (t > 40.0) return t;
    return 40.0;
}
