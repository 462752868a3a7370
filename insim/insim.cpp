/*
 * Defines the button display flag and the camera request, both starting zeroed.
 */
#include "insim/insim.h"

int InSimShowsAllButtons = 0;

InSimCameraRequest InSimPendingCamera = {};
