#pragma once

// The track screen's files: data/smx/<code><n>.pth, the map of each
// configuration of the default site that has a path file, drawn from the
// site's own paths; and data/pic/x_<code>.jpg for the seven site rows: the
// default site's circuit drawn from its paths, and a plain picture with the
// site's code for each row without a world. Returns null, or the text of
// what went wrong.
const char *WriteTrackPictures(const char *runFolder);

// The site pictures' side (square): the buttons show the middle band of
// the height, about 0.63 of it at 4:3 and 0.85 at 16:9.
constexpr int SitePictureSide = 512;
