#pragma once

#include <cstdint>

#include "vehicle/engine_sound.h"

class CarObject;
struct MenuPage;

// The engine sound editor: a panel of the head-up display beside the view,
// drawn while the HUD's special panel is 2, that tunes the viewed car's
// engine sound while it is heard. Sliders edit a copy of the car's sound
// parameters and write it back into the car at once; switches turn each
// sound on, off or alone; waves are imported and exported as wave files;
// named engine sound files are saved and loaded, and a pack of them applied
// to every car. Every action works on the viewed car of the session.

// The editor's copy of the car's sound parameters (the sliders edit it), the
// selected wave slot, and the size limit and loop flag of the pending wave
// import.
extern EngineSoundParams EngineSoundEditorCopy;
extern int EngineSoundEditorSlot;
extern uint32_t EngineSoundImportLimit;
extern int EngineSoundImportLoop;

// The panel's column and row height (screen units).
constexpr float SoundPanelLeft = 0.36f;
constexpr float SoundPanelRight = 1.0f;
constexpr float SoundPanelTop = -0.75f;
constexpr float SoundPanelRow = 0.05f;

// Lays the panel out for one frame over the owner page (the HUD's caller).
void SoundEditorPanel(CarObject *car, MenuPage *page);

// The top row: 2 save, 3 undo, 4 close, 5 load, 6 pack.
void EngineSoundEditorButton(MenuPage *page, intptr_t click, intptr_t value);
// Every slider's change: snaps the turbo and gear-whine recording speeds,
// copies the parameters back into the car and marks its sound edited.
void OnEngineSoundSlider(MenuPage *page, intptr_t click, intptr_t value);
// The switches and file buttons of wave row n at the row's y.
void AddWaveSlotButtons(MenuPage *page, float y, int n);
// Value n toggles sound n; n + 10 plays sound n alone, or all again when it
// already was alone.
void EngineSoundSwitch(MenuPage *page, intptr_t click, intptr_t value);
// Value n < 10 imports a wave file into slot n; n + 10 exports slot n.
void PromptWaveImport(MenuPage *page, intptr_t click, intptr_t value);

// The file actions, each with the entered name (the dialogs' answers).
void SaveEditedEngineSound(MenuPage *page, const char *name, intptr_t value);
void LoadEditedEngineSound(MenuPage *page, const char *name, intptr_t value);
void LoadSoundPack(MenuPage *page, const char *pack, intptr_t value);
void ResetEditedEngineSound(MenuPage *page);
void LoadEngineWaveFile(MenuPage *page, const char *name, intptr_t value);
void SaveEngineWaveFile(MenuPage *page, const char *name, intptr_t value);

// The "enginesound" command: in a session with a viewed car the panel opens
// or closes (null); elsewhere the refusal text.
const char *ToggleEngineSoundPanel();
