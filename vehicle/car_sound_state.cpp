/*
 * Resets a car's sound record to its initial values, then binds its sample voices to recordings
 * looked up by number.
 */
#include "vehicle/car_sound_state.h"

const SoundSample *(*CarSoundSampleOf)(int number) = nullptr;

void CarSoundState::Init()
{
    *this = CarSoundState{};
    // Tested after the reset, so an early Init still clears the old state.
    if (CarSoundSampleOf == nullptr) {
        return;
    }
    for (int v = 0; v < CarSkidVoices; v++) {
        skids[v][0].sample = CarSoundSampleOf(CarSkidSampleNumbers[v]);
        skids[v][1].sample = CarSoundSampleOf(CarSkidSampleNumbers[v]);
    }
    for (int side = 0; side < 2; side++) {
        scrapeSoft[side].sample = CarSoundSampleOf(CarScrapeSoftSample);
        scrapeHard[side].sample = CarSoundSampleOf(CarScrapeHardSample);
    }
    wind.sample = CarSoundSampleOf(CarWindSample);
    // The horns take consecutive numbers, 18 to 22.
    for (int h = 0; h < CarHornCount; h++) {
        horns[h].sample = CarSoundSampleOf(CarFirstHornSample + h);
    }
}
