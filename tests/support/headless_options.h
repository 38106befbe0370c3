// Start options of an in-process headless run.
#pragma once

#include "app/app.h"

namespace quelmar {

inline StartOptions headless_options(int width = 1024, int height = 768) {
    StartOptions o;
    o.headless = true;
    o.screen_width = width;
    o.screen_height = height;
    return o;
}

}  // namespace quelmar
