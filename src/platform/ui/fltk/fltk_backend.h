// FLTK 1.3 backend of the toolkit layer: one real desktop window per panel.
#pragma once

#include "platform/ui/ui_backend.h"

const UiBackend* FltkBackend();
