#pragma once

// Registers the training lessons: the entry screen's "Training", and the
// lesson's answers to the car, physics, timing, layout, race progress and
// HUD questions asked while a lesson drives.
void RegisterLessonServices();
