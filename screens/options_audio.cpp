/*
 * Builds the audio options page and applies its changes to the sound code. RunAudioOptionsPage
 * lays out the rows on each pass that shows them; sliders and cycles work on the settings
 * themselves, and handlers pass a new value on where the sound code has to be told. Music and car
 * volumes are applied at once, while the interface sounds are rebuilt after a short countdown kept
 * on the page. The music buttons and channel rows carry numbers that AudioOptionsButton and
 * AudioOptionsChannel act on.
 */
#include <cstdio>

#include "audio/car_sound_buffer.h"
#include "audio/interface_sound.h"
#include "audio/music_player.h"
#include "screens/radio_editor.h"
#include "audio/sound_output.h"
#include "core/config_file.h"
#include "core/settings.h"
#include "core/translation_table.h"
#include "screens/options_pages.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"

namespace {

AudioOptionsPage *AsAudio(MenuPage *page)
{
    return static_cast<AudioOptionsPage *>(page);
}

void AudioVolumesChanged(MenuPage *, intptr_t, intptr_t)
{
    // The music and car sound sliders share this handler, so both volumes are set again whichever
    // one moved.
    SetMusicVolume(MusicVolume);
    SetCarSoundVolume(CarSoundVolume);
}

void AudioEffectsChanged(MenuPage *page, intptr_t, intptr_t)
{
    SetEffectsVolume(BeepsVolume);
    // Starts the countdown afresh at each change, so a drag keeps pushing the rebuild back until
    // the slider rests. RunAudioOptionsPage counts it down.
    AsAudio(page)->bufferCountdown = InterfaceBufferDelay;
}

void AudioMusicChosen(MenuPage *, const char *name, intptr_t)
{
    // A missing or empty name leaves the music as it is.
    if (name != nullptr && name[0] != 0) {
        PlayMusicFile(name);
    }
}

const char *AudioOnOff(int on)
{
    return Tx(on ? Text_3a_on_buttn : Text_3a_off_butt);
}

void AddAudioRows(AudioOptionsPage *page, float y)
{
    const RowLayout &layout = *CurrentRowLayout;
    const float row = layout.rowHeight;

    // The states of the sound output, in the help column.
    std::snprintf(page->status[0], sizeof(page->status[0]), Tx(Text_3g_status_a), AudioOnOff(SoundState != 0));
    std::snprintf(page->status[1], sizeof(page->status[1]), Tx(Text_3g_status_m), AudioOnOff(MusicBufferRunning));
    std::snprintf(page->status[2], sizeof(page->status[2]), Tx(Text_3g_status_c),
                  AudioOnOff(CarSoundBufferStatus.running != 0));
    for (int i = 0; i < 3; ++i) {
        // The status lines start at the same height as the sliders and run down beside them, so
        // this loop does not advance y.
        const float top = y + row * static_cast<float>(i);
        AddItemLatin(nullptr, layout.helpX0, top, 0.95f, top + row, 0, page->status[i], 0, 1, ItemTextLeft,
                     StatusColourSet(), nullptr);
    }

    AddSliderRow(page, Tx(Text_3a_carsndvl), y, &CarSoundVolume, 0.0f, 20.0f, AudioVolumesChanged);
    y += row;
    // The skid, wind and echo rows have no change handler: the slider works on the setting and
    // nothing is passed on from here.
    AddSliderRow(page, Tx(Text_3a_skidvboo), y, &SkidBalance, 0.0f, 1.0f, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3g_windvboo), y, &WindBalance, 0.0f, 1.0f, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3g_echovboo), y, &EchoBalance, 0.0f, 1.0f, nullptr);
    y += row;
    AddSliderRow(page, Tx(Text_3a_mscvolum), y, &MusicVolume, 0.0f, 20.0f, AudioVolumesChanged);
    y += row;
    AddSliderRow(page, Tx(Text_3g_msgvolum), y, &BeepsVolume, 0.0f, 20.0f, AudioEffectsChanged);
    y += 2.0f * row;

    // Shared by the three music rows. It is static, so it stays valid after the function returns,
    // and it is refilled with the current texts on each pass.
    static const char *offOn[2];
    offOn[0] = Tx(Text_3a_smlofbrk);
    offOn[1] = Tx(Text_3a_smlonbrk);
    AddCycleRow(page, Tx(Text_3a_mscsetup), y, &MusicSetup, 2, offOn, nullptr, nullptr);
    y += row;
    AddCycleRow(page, Tx(Text_3a_mscracin), y, &MusicGame, 2, offOn, nullptr, nullptr);
    y += row;
    AddCycleRow(page, Tx(Text_3a_mscrplay), y, &MusicReplay, 2, offOn, nullptr, nullptr);
    y += 2.0f * row;

    // The track line: a chosen file, the radio's track, or nothing.
    const char *track = Tx(Text_3a_noplybrk);
    // A chosen file wins over the radio. The range test on the radio's track keeps a negative or
    // outdated index from reading past the list; the text for nothing playing then stays.
    if (SelectedMusicPlaying) {
        track = Tx(Text_3a_selecbrk);
    } else if (RadioCurrentTrack >= 0 && RadioCurrentTrack < RadioTrackCount) {
        track = RadioTracks[RadioCurrentTrack].name;
    }
    AddItemLatin(nullptr, layout.labelX0, y, layout.labelX1, y + row, 0, track, 0, 1, ItemTextLeft,
                 &InterfaceColours.titleGrey, nullptr);
    // The value column is split 0.25 from its right edge, skip on the left and select on the
    // right. Their values 1 and 2 are the cases in AudioOptionsButton.
    AddItem(page, layout.valueX0, y, layout.valueX1 - 0.25f, y + row, 1, Tx(Text_3a_msc_skip), 0, 0,
            ItemPlainButton, &InterfaceColours.bigText, AudioOptionsButton);
    AddItem(page, layout.valueX1 - 0.25f, y, layout.valueX1, y + row, 2, Tx(Text_3a_msc_sele), 0, 0,
            ItemPlainButton, &InterfaceColours.bigText, AudioOptionsButton);
    y += 2.0f * row;

    // The in-game channels (channel 0 is the menus' own).
    AddItem(nullptr, layout.labelX0, y, layout.labelX1, y + row, 0, Tx(Text_3a_ingmmusc), 0, 1, ItemTextLeft,
            &InterfaceColours.titleGrey, nullptr);
    // Both limits are tested, so neither the loaded count nor the array's limit is passed. y was
    // not advanced after the heading, which puts the first channel on the same line as it.
    for (int channel = 1; channel < RadioChannelCount && channel < RadioChannelLimit; ++channel) {
        const Colour *colour =
            channel == MusicChannel ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected;
        AddItemLatin(page, layout.valueX0, y, layout.valueX1, y + row, channel, RadioChannels[channel].name, 0, 0,
                     ItemButton, colour, AudioOptionsChannel);
        y += row;
    }

    AddItem(page, 0.6f, 0.85f, 0.95f, 0.95f, 3, Tx(Text_3a_channels), 0, 0, ItemPlainButton,
            &InterfaceColours.bigText, AudioOptionsButton);
}

MenuPage *RunAudioOptionsPage(MenuPage *base)
{
    AudioOptionsPage *page = AsAudio(base);
    if (page->Active && page->bufferCountdown != 0) {
        // The interface sounds take the new volume once the slider has
        // stood still for a few frames, not at every step of a drag.
        if (--page->bufferCountdown == 0) {
            // Runs on the frame where the count goes from 1 to 0. At 0 the outer test fails, so
            // one change to the slider gives one rebuild.
            OptionsServices.rebuildInterfaceSounds();
        }
    }
    const int pass = BeginOptionPage(page, Tx(Text_3a_tit_audi));
    if (pass == OptionPageClosed) {
        // The page frees itself here; null tells the caller that the pointer is gone.
        delete page;
        return nullptr;
    }
    // On a pass that is neither closed nor showing rows, the page stays alive and adds nothing.
    if (pass == OptionPageRows) {
        AddAudioRows(page, OptionRowsTop);
    }
    return page;
}

}  // namespace

void AudioOptionsButton(MenuPage *page, intptr_t, intptr_t value)
{
    switch (value) {
    case 1:
        StopMusic(1);
        break;
    case 2: {
        // The braces of this case give the buffer its own scope, which a switch needs for a local
        // declared between its labels.
        char pattern[MusicFilePatternSize + 2];
        MusicFileChoicePattern(pattern, sizeof(pattern));
        OpenTextInput(page, AudioMusicChosen, Tx(Text_3a_msc_sele), 40, 0, nullptr, 0, 4, pattern);
        break;
    }
    case 3:
        OpenChildPage(page, RadioEditorPage(page));
        break;
    default:
        break;
    }
}

void AudioOptionsChannel(MenuPage *, intptr_t, intptr_t channel)
{
    // Choosing the channel that is already on does nothing, so a second click does not restart it.
    if (channel == MusicChannel) {
        return;
    }
    // The rows on this page pass 1 and up. A negative number means no channel: a chosen file that
    // is playing is stopped first, then the channel is cleared.
    if (channel < 0) {
        if (SelectedMusicPlaying) {
            StopMusic(1);
        }
        ClearMusicChannel();
        return;
    }
    SetMusicChannel(static_cast<int>(channel));
}

MenuPage *CreateAudioOptionsPage(MenuPage *options)
{
    return CreateOptionPage<AudioOptionsPage>(options, RunAudioOptionsPage);
}
