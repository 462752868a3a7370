#pragma once

// Links the world's drawing (world/world_draw.h) and the session's driving
// view entries to the race and scene layers: the racing-line knowledge, the
// race's wind and tick, the cockpit eye, the driving view and the world's
// draw. Called once at start-up with the other simulation services.
void RegisterWorldDrawServices();
