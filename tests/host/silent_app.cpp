// An application library that starts but never reports a painted frame.
#include "main/app_entry.h"

extern "C" BRIX_APP_EXPORT int brixalon_app_main(QWidget *, int, const char *const *, BrixFirstFrameCallback, void *)
{
    return 0;
}
