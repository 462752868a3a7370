// Writes the default data set into a run folder: kzv_datagen <run folder>.
// kzv_datagen --car-data-checksums <header> writes instead the header of the
// seed-0 checksums of the checked cars' data that the program is built with.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "tools/car_pictures.h"
#include "tools/default_engines.h"
#include "tools/default_grid.h"
#include "tools/default_lessons.h"
#include "tools/default_human.h"
#include "tools/default_music.h"
#include "tools/default_skins.h"
#include "tools/default_sounds.h"
#include "tools/default_textures.h"
#include "tools/default_track.h"
#include "tools/font_file.h"
#include "tools/interface_pictures.h"
#include "tools/help_file.h"
#include "tools/standard_pictures.h"
#include "tools/track_pictures.h"
#include "tools/knowledge_files.h"

// Each writer takes the run folder and returns null or an error text. The first failure is printed
// to stderr under the name of its step and ends the program with 1: later steps do not run, and
// what earlier ones wrote is left in place. A wrong call ends with 2.
int main(int argc, char **argv)
{
    // This form leaves before any folder is made, so it needs no run folder and writes none of the
    // data set.
    if (argc == 3 && std::string(argv[1]) == "--car-data-checksums") {
        if (const char *error = WriteCarDataChecksumHeader(argv[2])) {
            std::fprintf(stderr, "kzv_datagen: car data checksums: %s\n", error);
            return 1;
        }
        return 0;
    }
    // An unknown switch followed by one more argument also ends here, because only a single
    // argument is taken as the run folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kzv_datagen <run folder> | --car-data-checksums <header>\n");
        return 2;
    }
    // The folders an installation has from the start: data/misc for the files
    // the program writes at exit (views, controls, calibrations), data/language
    // for the English file written at every start and the user's languages,
    // and the folders the user's own files are saved in (replays, lap data,
    // set-ups, colours, views, screenshots).
    static const char *const Folders[] = {"misc", "language", "spr", "mpr", "raf", "setups", "colours", "views", "shots"};
    // The folders come before all writers, and a failure here means that no data file has been
    // written yet.
    for (const char *folder : Folders) {
        std::error_code ec;
        // Missing parents are made as well, the run folder itself included, and a folder that
        // already exists is no error, so the program can run again over an existing set. The form
        // with an error code reports a failure in ec rather than by an exception, which would skip
        // the message below.
        std::filesystem::create_directories(std::filesystem::path(argv[1]) / "data" / folder, ec);
        if (ec) {
            std::fprintf(stderr, "kzv_datagen: cannot create %s/data/%s: %s\n", argv[1], folder, ec.message().c_str());
            return 1;
        }
    }
    // From here on the steps have one shape: call, print, return 1. A new step should keep to it,
    // so that a failure reaches the caller as an exit code.
    if (const char *error = WriteHelpFile(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: help text: %s\n", error);
        return 1;
    }
    if (const char *error = WriteFontFile(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: font file: %s\n", error);
        return 1;
    }
    if (const char *error = WriteDefaultSkins(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: default skins: %s\n", error);
        return 1;
    }
    if (const char *error = WriteDefaultEngineFiles(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: default engine sounds: %s\n", error);
        return 1;
    }
    if (const char *error = WriteDefaultSounds(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: default sounds: %s\n", error);
        return 1;
    }
    if (const char *error = WriteDefaultMusic(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: default music: %s\n", error);
        return 1;
    }
    if (const char *error = WriteHumanFile(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: human figure: %s\n", error);
        return 1;
    }
    if (const char *error = WriteBodyObjects(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: body objects: %s\n", error);
        return 1;
    }
    if (const char *error = WriteCarDataFiles(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: car data: %s\n", error);
        return 1;
    }
    if (const char *error = WriteDefaultTextures(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: default textures: %s\n", error);
        return 1;
    }
    if (const char *error = WriteInterfacePictures(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: interface pictures: %s\n", error);
        return 1;
    }
    if (const char *error = WriteCarPictures(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: car pictures: %s\n", error);
        return 1;
    }
    if (const char *error = WriteStandardPictures(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: standard pictures: %s\n", error);
        return 1;
    }
    // Nothing in main checks that the files a later writer may read are there. Before moving a
    // call, look at what its writer uses and which step makes it.
    if (const char *error = WriteDefaultTrack(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: default track: %s\n", error);
        return 1;
    }
    if (const char *error = WriteDefaultLayout(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: default layout: %s\n", error);
        return 1;
    }
    if (const char *error = WriteTrackPictures(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: track pictures: %s\n", error);
        return 1;
    }
    if (const char *error = WriteKnowledgeFiles(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: AI knowledge: %s\n", error);
        return 1;
    }
    if (const char *error = WriteDefaultGrid(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: start grid: %s\n", error);
        return 1;
    }
    if (const char *error = WriteDefaultLessons(argv[1])) {
        std::fprintf(stderr, "kzv_datagen: lessons: %s\n", error);
        return 1;
    }
    // Reached only when every folder was made and every writer returned null, so 0 stands for a
    // complete run.
    return 0;
}
