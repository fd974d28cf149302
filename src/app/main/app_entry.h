#pragma once

#include <QtGlobal>

class QWidget;

#if defined(_WIN32)
#define BRIX_APP_EXPORT __declspec(dllexport)
#else
#define BRIX_APP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Called once, on the UI thread, after the content has painted its first frame.
typedef void (*BrixFirstFrameCallback)(void *context);

// The library's one entry point. Builds the root view inside `content` (which the
// host owns), keeps the UTF-8 arguments, and reports the first painted frame
// through `onFirstFrame`. Returns 0 on success.
BRIX_APP_EXPORT int brixalon_app_main(QWidget *content, int argc, const char *const *argvUtf8,
                                      BrixFirstFrameCallback onFirstFrame, void *callbackContext);
}

#define BRIX_APP_ENTRY_SYMBOL "brixalon_app_main"
