#pragma once

#include <cstdint>

class CarObject;
struct MenuPage;
struct MouseEvent;
struct GameSession;

// What the session's keys, views and pointer ask of the layers above race/:
// the pages they open, the head-up display's messages, the view code of the
// scene, InSim buttons, sound and the network's vote rules. The program
// registers the entries at start-up; tests install fakes. An empty entry
// does nothing, or answers 0.
struct SessionInputServices {
    // --- Pages opened as children of the session's owner ---
    // The in-game menu (variant 0 normal, 1 replay, 2 lesson, 3 lesson in
    // multiplayer-replay playback), the options screen, the layout editor.
    void (*openGameMenu)(MenuPage *owner, int variant);
    void (*openOptions)(MenuPage *owner);
    void (*openLayoutEditor)(MenuPage *owner);
    // Closes the layout editor's page (the free view ends with it).
    void (*closeLayoutEditor)();
    // The options page is open over the session.
    int (*optionsOpen)();
    // The message entry, with an initial text (null: empty).
    void (*openMessageEntry)(MenuPage *owner, const char *initial);
    // A one-line text entry over the owner: its prompt, length, initial text
    // and the callback that receives the text typed.
    void (*openTextEntry)(MenuPage *owner, const char *prompt, int maxLength, const char *initial,
                          void (*answer)(MenuPage *owner, const char *text));
    // The in-race panels: the key went to the pit-instructions or the
    // live-settings panel (1 taken).
    int (*pitPanelKey)(int code);
    int (*liveSettingsKey)(int code);
    // OutGauge is open.
    int (*outGaugeOpen)();

    // --- Race control (the network's side of join, pits and spectate) ---
    int (*joinRace)();
    int (*enterPits)();
    int (*spectate)();

    // --- Message lines ---
    // The message filter (0 all, 1 no player chat, 2 nothing) and the
    // message history switch of the message lines.
    uint32_t *messageFilter;
    int *showMessageHistory;

    // --- Head-up display ---
    // A centre message for `ms` milliseconds.
    void (*centreMessage)(const char *text, int ms);
    // The message lines cleared (nothing shown at all).
    void (*clearMessageLines)();

    // --- The network ---
    // A live online session (not a replay).
    int (*liveOnline)();
    // This program hosts a live online session.
    int (*liveOnlineHost)();
    // The vote of key '1' sent to the host or carried out there.
    void (*sendVoteAction)();
    // A vote is waiting; the vote timer runs; its end.
    int (*voteWaiting)();
    int (*voteTimerRunning)();
    void (*endVoteTimer)();
    // A join request waits; its cancellation.
    int (*joinPending)();
    void (*cancelJoin)();
    // Chat is allowed now (the message rate).
    int (*chatAllowed)();
    // The first local player's flags are sent when they changed.
    void (*sendPlayerFlags)();
    // A multiplayer replay is being recorded; a single-player one.
    int (*mprRecording)();
    int (*sprRecording)();
    // The current multiplayer replay name (for the save entry).
    const char *(*mprName)();
    // Ends the recordings and saves or renames them: 1 on success.
    int (*saveSprAs)(const char *name);
    int (*saveMprAs)(const char *name);
    // Ends the single-player recording, saving under its default name:
    // 1 when saved, with the name.
    int (*endSprDefault)(char *name, int size);

    // --- InSim, sound, input devices ---
    void (*clearLocalButtons)();
    void (*clearHostButtons)();
    int (*inSimButtonsShown)();
    void (*restartInputs)();
    void (*toggleSoundOnOff)();
    void (*stopMusic)();
    void (*reloadSound)();

    // --- Scene and the view code ---
    // The mirror option of a view (3 cockpit, 4 custom); its change.
    int (*mirrorOption)(int viewMode);
    void (*setMirrorOption)(int viewMode, int value);
    // The custom view is made the default view.
    int (*customViewDefault)();
    // The custom view's settings were changed (they are saved later).
    void (*markCustomViewChanged)();
    // The custom view's head angle (radians), and the cockpit's.
    float (*viewHeadAngle)(int viewMode);
    // The field of view in use with its limits; null when none.
    float *(*fieldOfView)(float *minimum, float *maximum);
    // The view geometry applied again after a change.
    void (*applyViewGeometry)();
    // The viewed car's camera state copied into the view code's follow copy.
    void (*copyCameraState)(CarObject *car);
    // A texture refresh is requested.
    void (*refreshTextures)();
    // The free view starts at the current view, or at a car.
    void (*startFreeView)(CarObject *car);

    // --- The pointer, the replay bar and the interface items ---
    // The interface items take a mouse event: 1 when one did.
    int (*handleItemInput)(MenuPage *owner, const MouseEvent &event);
    // The replay bar is being dragged; a drag starts (1 when it did); the
    // drag goes on or ends.
    int (*replayBarDragging)();
    int (*beginReplayBarDrag)(const MouseEvent &event);
    void (*endReplayBarDrag)(const MouseEvent &event);
    // The pointer placed at the centre of the window.
    void (*centrePointer)();
    // A head-up list of mode 2 is open; a child page wants the pointer.
    int (*pointerWanted)();

    // --- Graphics ---
    // After the device was rebuilt: each car's graphics; the light scheme
    // and the environment texture (also without a session).
    void (*refreshCarGraphics)(CarObject *car);
    void (*restoreWorldGraphics)();
};

extern SessionInputServices SessionInput;
