// The platform library's whole interface.
#pragma once

#include "platform/vesk_core.h"
#include "platform/vesk_window.h"
#include "platform/vesk_audio.h"
