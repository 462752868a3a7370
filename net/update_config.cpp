/*
 * Takes the stored update setting into UpdateSetting: the values collect in a local struct through
 * a per-key callback, and the global is set only once the file is closed, then put back to 1 when
 * the version texts differ.
 */
#include "net/update_config.h"

#include <cstdio>
#include <cstring>

#include "core/text_settings_reader.h"
#include "core/version.h"

uint32_t UpdateSetting = 1;

namespace {

constexpr int UpdateVersionTextMax = 7;
constexpr int UpdateSettingMax = 255;

enum UpdateKey : int {
    KeyVersion = 0,
    KeyUpdate = 1,
    KeyCount = 2,
};
// Each text stands at the index of its UpdateKey number, so the two lists must keep the same
// order.
constexpr const char *UpdateKeys[KeyCount] = {"Version ", "Update "};

struct UpdateCfgValues {
    char version[UpdateVersionTextMax + 1] = {};
    bool versionRead = false;
    int update = 1;
};

void ReadUpdateKey(FILE *file, int key, void *context)
{
    UpdateCfgValues &values = *static_cast<UpdateCfgValues *>(context);
    if (key == KeyVersion) {
        ReadTextLine(file, values.version, sizeof(values.version));
        values.versionRead = true;
    } else if (key == KeyUpdate) {
        ReadClampedInt(file, &values.update, 0, UpdateSettingMax);
    }
}

}  // namespace

void ReadUpdateCfg()
{
    FILE *file = std::fopen("update_cfg.txt", "rb");
    if (file == nullptr) {
        return;
    }
    UpdateCfgValues values;
    // Starting from the current setting keeps it when the file has no "Update " line.
    values.update = static_cast<int>(UpdateSetting);
    ReadTextSettings(file, UpdateKeys, KeyCount, ReadUpdateKey, &values);
    std::fclose(file);
    UpdateSetting = static_cast<uint32_t>(values.update);
    // A file without a version text was not written by this version either.
    if (std::strcmp(values.version, ProgramVersion) != 0) {
        UpdateSetting = 1;
    }
}
