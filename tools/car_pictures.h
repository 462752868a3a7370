#pragma once

// The cars screen's pictures: data/pic/x_CARS.jpg, an atlas of 4 columns and
// 8 rows with the side view of car i (drawn from its body object in its first
// colour scheme) in column i & 3, row i >> 2; cells 20 to 31 stay empty.
// The grey copy the cars screen shows for refused cars is made from the same
// file when it loads. Returns null, or the text of what went wrong.
const char *WriteCarPictures(const char *runFolder);

// The atlas's size in pixels.
constexpr int CarPicturesWidth = 1024;
constexpr int CarPicturesHeight = 512;
