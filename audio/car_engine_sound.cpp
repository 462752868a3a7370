/*
 * Loads a car's engine sound from an engine file or a car data stream into the car's own engine,
 * and registers both readers and a sample lookup with the car code.
 */
#include "audio/car_engine_sound.h"

#include <cstdio>
#include <cstring>

#include "audio/engine_file.h"
#include "audio/interface_sound.h"
#include "vehicle/car_object.h"

int ReadCarEngineFile(CarObject *car, const char *path, const char *soundName)
{
    CarEngine &engine = car->engine;
    // A new engine sound starts its exhaust from rest.
    car->soundState.Init();
    // Receives the file's mechanical part and is gone when this call returns; the car's engine
    // takes just the sound parameters and waves.
    EngineRecord mechanical{};
    engine.FreeWaves(true);
    engine.soundParams.SetDefaults();
    const int read = ReadEngineFile(mechanical, path, nullptr, engine.soundParams, engine.waves);
    mechanical.FreeWaves(true);
    // Clears whatever a failed read left in the waves and parameters, so no half-read sound stays
    // on the car.
    if (!read) {
        engine.FreeWaves(true);
        std::memset(engine.soundParams.name, 0, sizeof(engine.soundParams.name));
        engine.soundParams.SetDefaults();
        return 0;
    }
    std::snprintf(engine.soundParams.name, sizeof(engine.soundParams.name), "%s", soundName ? soundName : "");
    return 1;
}

int ReadCarEngineSound(CarEngine &engine, DataStream &stream, int recordVersion)
{
    return ReadEngineWaves(engine, stream, 0, recordVersion);
}

// Null for a number outside 0 to SoundSampleCount - 1.
static const SoundSample *CarEngineSoundSample(int number)
{
    return number >= 0 && number < SoundSampleCount ? &SoundSamples[number] : nullptr;
}

void RegisterCarEngineSound()
{
    CarSoundSampleOf = CarEngineSoundSample;
    CarServices.readEngineFile = ReadCarEngineFile;
    CarServices.readEngineSound = ReadCarEngineSound;
}
