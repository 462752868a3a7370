/*
 * Opens game controllers through a replaceable backend, keeps their axis limits and button states,
 * and drives steering and shift forces. InitDirectInput releases and clears the old state, starts
 * the backend, then lets SetUpController hand each opened device a run of AxisCalibrations and
 * ButtonState entries, which PollController fills through the offsets kept in the controller
 * record. GetAxisCentred and GetAxisFraction turn polled values into ratios, using limits learned
 * while polling or read from the calibration file. InitForceFeedback needs a started backend and
 * creates the effects that SetSteerForce and SetShiftForce update until ReleaseControllers closes
 * them.
 */
#include "core/controllers.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/controls.h"
#include "core/data_stream.h"
#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/text_utils.h"

ControllerRecord Controllers[MaxControllers] = {};
int ControllerCount = 0;
AxisCalibration AxisCalibrations[MaxAxisCalibrations] = {};
int AxisCalibrationCount = 0;
int ButtonStateCount = 0;
uint8_t ButtonState[ButtonStateSize] = {};
// 0 after a release, 1 from InitDirectInput on, and 2 once a controller has reported a non-zero
// axis and readings are accepted.
int InputState = 0;
// While 0, polling widens the limits of each axis; otherwise the limits are fixed and values are
// clamped to them.
uint32_t AxesCalibrated = 0;
int SteerForceClipped = 0;

namespace {

constexpr const char *CalibrationPath = "data\\misc\\cfg.clb";
constexpr const char *CalibrationId = "QZCALI";
constexpr int CalibrationVersion = 246;
constexpr int HatEntries = 4;
constexpr int FullForce = 10000;
constexpr int WatchdogMilliseconds = 1000;
constexpr uint8_t PressedEntry = 0xFF;
constexpr int ShiftForceMode = 3;

// Null selects the system backend. A change made while a backend is running takes effect at the
// next InitDirectInput, because Backend prefers the started one.
ControllerBackend *ChosenBackend = nullptr;
ControllerBackend *StartedBackend = nullptr;   // the backend that InitDirectInput started
bool CalibrationFileRead = false;
bool CalibrationChanged = false;

void LogMessage(const char *text, int)
{
    LogLine(text);
}

ControllerMessageFunction MessageFunction = LogMessage;

// One force-feedback effect and the device that plays it.
struct ForceEffect {
    int device;   // backend device, -1 none
    int effect;
    int axes;     // 1 or 2
};

ForceEffect SteerEffect = {-1, -1, 0};
ForceEffect ShiftEffect = {-1, -1, 0};
// Indexed by backend device number; keeps an actuator from being opened twice and tells
// ReleaseForceFeedback which ones to close.
bool HapticOpen[MaxControllers] = {};
int ForceDeviceCount = 0;
int Watchdog = 0;

ControllerBackend *Backend()
{
    if (StartedBackend != nullptr) {
        return StartedBackend;
    }
    return ChosenBackend != nullptr ? ChosenBackend : SystemControllerBackend();
}

const char *ErrorName()
{
    const char *text = Backend()->LastError();
    return (text != nullptr && text[0] != '\0') ? text : "Unknown Error";
}

void Message(int colour, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Message(int colour, const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    MessageFunction(text, colour);
}

void ReportBackendError(const char *operation)
{
    Message(ColourSalmon, "DI : %s - %s", operation, ErrorName());
}

void ReportControllerError(int index, const char *operation)
{
    Message(ColourLightGrey, "Controller %d (%s) : %s - %s", index + 1, Controllers[index].name, operation,
            ErrorName());
}

int16_t ClampToShort(int value)
{
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

// Nearest integer of value x 10000, kept to full scale; NaN reads as 0.
int ForceUnits(float value, bool *clipped)
{
    const float scaled = std::nearbyint(value * static_cast<float>(FullForce));
    *clipped = false;
    // The negated comparison also lets NaN in, which a plain <= would not. Exactly -1.0 already
    // counts as clipped, as 1.0 does below.
    if (!(scaled > static_cast<float>(-FullForce))) {
        if (scaled != scaled) {
            return 0;
        }
        *clipped = true;
        return -FullForce;
    }
    if (scaled >= static_cast<float>(FullForce)) {
        *clipped = true;
        return FullForce;
    }
    return static_cast<int>(scaled);
}

void ReleaseForceFeedback()
{
    ControllerBackend *backend = Backend();
    for (int device = 0; device < MaxControllers; ++device) {
        if (HapticOpen[device]) {
            backend->CloseHaptic(device);
            HapticOpen[device] = false;
        }
    }
    // Device -1 makes StartEffect and the force setters return at once, so no call reaches a
    // closed actuator.
    SteerEffect = {-1, -1, 0};
    ShiftEffect = {-1, -1, 0};
    ForceDeviceCount = 0;
}

// Opens the device's actuators and makes the constant-force effect; 0 on
// success. A failure is reported here.
int CreateForceEffect(int device, ForceEffect *out)
{
    ControllerBackend *backend = Backend();
    if (!HapticOpen[device]) {
        if (backend->OpenHaptic(device) != 0) {
            ReportBackendError("OpenHaptic");
            return 1;
        }
        HapticOpen[device] = true;
    }
    int axes = backend->HapticAxisCount(device);
    axes = axes > 2 ? 2 : axes;
    // A device that reports no axes skips the backend call and takes the failure path below. The
    // caller's effect then keeps device -1.
    const int effect = axes >= 1 ? backend->CreateConstantEffect(device, axes) : -1;
    if (effect < 0) {
        Message(ColourSalmon, "CreateEffect failed (%d axes)", axes);
        return 1;
    }
    *out = {device, effect, axes};
    return 0;
}

// Counts the force-capable controllers in device order and gives the chosen
// ones their effect; a device carries at most one.
void EnumerateForceDevices(bool createEffects)
{
    ForceDeviceCount = 0;
    for (int i = 0; i < ControllerCount; ++i) {
        const ControllerRecord &record = Controllers[i];
        if (!record.active || Backend()->IsHaptic(record.device) == 0) {
            continue;
        }
        // ForceDevice and ShiftForceDevice count force-capable controllers, not all controllers:
        // if controller 0 has no force and 1 and 2 do, controller 2 has number 1.
        const uint32_t number = static_cast<uint32_t>(ForceDeviceCount++);
        if (!createEffects) {
            continue;
        }
        // When both settings name the same number and force feedback is on, steering gets the
        // device and the shift effect is not created.
        if (number == ForceDevice && ForceFeedbackOn == 1) {
            if (CreateForceEffect(record.device, &SteerEffect) != 0) {
                Message(ColourLightGrey, "Could not set up FF steer device");
            }
        } else if (number == ShiftForceDevice && ShifterMode == ShiftForceMode) {
            if (CreateForceEffect(record.device, &ShiftEffect) != 0) {
                Message(ColourLightGrey, "Could not set up FF shift device");
            }
        }
    }
}

void StartEffect(const ForceEffect &effect, const char *operation)
{
    if (effect.device < 0) {
        return;
    }
    ControllerBackend *backend = Backend();
    // Zero strength is set before the effect runs, so the device does not push until a force is
    // requested.
    backend->UpdateConstantEffect(effect.device, effect.effect, 1, 0, 0);
    const int result = backend->RunEffect(effect.device, effect.effect);
    // A denied permission is tolerated without a message; other failures are reported.
    if (result != HapticRunOk && result != HapticPermissionDenied) {
        ReportBackendError(operation);
    }
}

void StartForceEffects()
{
    StartEffect(SteerEffect, "Effect");
    StartEffect(ShiftEffect, "ShiftEffect");
}

float ClampFloat(float v, float lo, float hi)
{
    // Negated so that NaN gives the lower bound instead of passing through.
    if (!(v >= lo)) {
        return lo;
    }
    return v > hi ? hi : v;
}

void SetUpController(int index, ControllerBackend *backend)
{
    ControllerRecord &record = Controllers[index];
    // The offsets are the current ends of the shared tables. A device that fails to open takes no
    // entries, so the next one starts at the same offsets.
    record.firstAxis = AxisCalibrationCount;
    record.firstButton = ButtonStateCount;
    ControllerDeviceInfo info = {};
    const int failed = backend->Open(index, &info);
    CopyString(record.name, info.name, ControllerNameSize);
    record.kind = static_cast<uint8_t>(info.kind);
    record.pedals = static_cast<uint8_t>(info.pedals > 0 ? info.pedals : 1);
    record.device = index;
    if (failed != 0) {
        ReportControllerError(index, "Open");
        return;
    }
    int present = 0;
    for (int slot = 0; slot < ControllerAxisSlots; ++slot) {
        present += info.axisPresent[slot] ? 1 : 0;
    }
    const int hats = info.hatCount < 0 ? 0 : (info.hatCount > ControllerMaxHats ? ControllerMaxHats : info.hatCount);
    // Both tables are checked before any entry is taken, so a device that does not fit is closed
    // and leaves the counts unchanged for the devices after it.
    if (AxisCalibrationCount + present > MaxAxisCalibrations ||
        ButtonStateCount + ControllerButtonCount + HatEntries * hats > ButtonStateSize) {
        backend->Close(index);
        ReportControllerError(index, "EnumObjects");
        return;
    }
    for (int slot = 0; slot < ControllerAxisSlots; ++slot) {
        if (info.axisPresent[slot]) {
            record.axisPresent[slot] = 1;
            // Records are packed: a device with only slots 0 and 5 uses two neighbouring records,
            // and each record remembers its slot. PollController must walk the slots in this same
            // order.
            AxisCalibrations[AxisCalibrationCount++].Init(slot);
        }
    }
    record.hatCount = static_cast<uint32_t>(hats);
    ButtonStateCount += ControllerButtonCount + HatEntries * hats;
    // Set last, so a device that failed above stays inactive and is skipped by polling, force
    // feedback and release.
    record.active = 1;
}

}  // namespace

// --- Calibration records ----------------------------------------------------------

void AxisCalibration::Init(int axisSlot)
{
    slot = static_cast<uint16_t>(axisSlot);
    value = 0;
}

void AxisCalibration::Reset(int keep)
{
    value = 0;
    minimum = 0;
    maximum = 0;
    // A non-zero keep preserves the slot, so a calibration can start over without losing which
    // axis the record belongs to.
    if (keep == 0) {
        slot = 0;
    }
}

void AxisCalibration::Update(int raw)
{
    const int16_t v = ClampToShort(raw);
    if (AxesCalibrated != 0) {
        value = v < minimum ? minimum : (v > maximum ? maximum : v);
        return;
    }
    value = v;
    // The limits start at 0 after a reset, so a learned range includes 0: readings from 5000 to
    // 9000 give limits 0 and 9000.
    minimum = v < minimum ? v : minimum;
    maximum = v > maximum ? v : maximum;
}

float AxisCalibration::Centred() const
{
    // An axis with no range yet reads as centred, which also avoids dividing by zero.
    if (maximum == minimum) {
        return 0.0f;
    }
    // The subtractions are done as int, so the full 16-bit range of 65535 does not overflow. With
    // limits 0 and 1000, a value of 250 gives 0.25 and a result of -0.5.
    const float fraction = static_cast<float>(value - minimum) / static_cast<float>(maximum - minimum);
    return (fraction - 0.5f) * 2.0f;
}

float AxisCalibration::Fraction() const
{
    if (maximum == minimum) {
        // Without a range this reads 0, the low end, whereas Centred reads 0 as the middle.
        return 0.0f;
    }
    return static_cast<float>(value - minimum) / static_cast<float>(maximum - minimum);
}

void ResetAxisCalibrations(int keep)
{
    for (AxisCalibration &record : AxisCalibrations) {
        record.Reset(keep);
    }
}

float GetAxisCentred(int axis)
{
    if (axis == AxisMouseX) {
        return ClampFloat(MouseFracX * MouseSensitivityX, -1.0f, 1.0f);
    }
    if (axis == AxisMouseY) {
        return ClampFloat(MouseFracY * MouseSensitivityY, -1.0f, 1.0f);
    }
    if (axis < 0 || axis >= MaxAxisCalibrations) {
        return 0.0f;
    }
    return AxisCalibrations[axis].Centred();
}

float GetAxisFraction(int axis)
{
    if (axis == AxisMouseX) {
        // Maps the mouse's -1..1 onto 0..1: a scaled position of 0.5 becomes 0.75.
        return ClampFloat((MouseFracX * MouseSensitivityX + 1.0f) * 0.5f, 0.0f, 1.0f);
    }
    if (axis == AxisMouseY) {
        return ClampFloat((MouseFracY * MouseSensitivityY + 1.0f) * 0.5f, 0.0f, 1.0f);
    }
    if (axis < 0 || axis >= MaxAxisCalibrations) {
        return 0.0f;
    }
    return AxisCalibrations[axis].Fraction();
}

int ReadCalibrationFile()
{
    DataStream stream;
    int version = 0;
    if (stream.OpenRead(nullptr, CalibrationPath, CalibrationId, &version, CalibrationVersion, 0) != nullptr) {
        return 0;
    }
    const uint32_t locked = stream.ReadU32();
    // The limits are collected here first, so a truncated file changes neither the lock nor any
    // calibration record.
    int16_t limits[MaxAxisCalibrations][2];
    for (auto &pair : limits) {
        pair[0] = static_cast<int16_t>(stream.ReadU16());
        pair[1] = static_cast<int16_t>(stream.ReadU16());
    }
    // Taken before Close, while the stream still describes the reads just made.
    const bool truncated = stream.overrun;
    stream.Close();
    if (truncated) {
        return 0;
    }
    AxesCalibrated = locked;
    for (int i = 0; i < MaxAxisCalibrations; ++i) {
        AxisCalibrations[i].minimum = limits[i][0];
        AxisCalibrations[i].maximum = limits[i][1];
    }
    CalibrationFileRead = true;
    return 1;
}

int WriteCalibrationFile()
{
    DataStream stream;
    if (stream.OpenWrite(nullptr, CalibrationPath, CalibrationId, CalibrationVersion) != nullptr) {
        return 0;
    }
    stream.WriteU32(AxesCalibrated);
    // Every record is written, used or not, because ReadCalibrationFile expects a fixed number of
    // pairs.
    for (const AxisCalibration &record : AxisCalibrations) {
        stream.WriteU16(record.minimum);
        stream.WriteU16(record.maximum);
    }
    // A failed Close counts as a failed write.
    return stream.Close() == 0 ? 1 : 0;
}

void MarkCalibrationChanged()
{
    CalibrationChanged = true;
}

void ResetCalibrationFileState()
{
    CalibrationFileRead = false;
    CalibrationChanged = false;
}

void WriteCalibrationFileAtExit()
{
    // With no file read and no change marked, nothing is written, so a run without controllers
    // does not replace an existing file with empty limits.
    if (CalibrationFileRead || CalibrationChanged) {
        WriteCalibrationFile();
    }
}

// --- Devices ----------------------------------------------------------------------------

void SetControllerBackend(ControllerBackend *backend)
{
    ChosenBackend = backend;
}

void SetControllerMessageFunction(ControllerMessageFunction function)
{
    MessageFunction = function != nullptr ? function : LogMessage;
}

void ResetControllerTables()
{
    std::memset(Controllers, 0, sizeof(Controllers));
    ControllerCount = 0;
    AxisCalibrationCount = 0;
    ButtonStateCount = 0;
    std::memset(ButtonState, 0, sizeof(ButtonState));
    std::memset(HapticOpen, 0, sizeof(HapticOpen));
    SteerEffect = {-1, -1, 0};
    ShiftEffect = {-1, -1, 0};
    ForceDeviceCount = 0;
    Watchdog = 0;
    // Only slot and value are cleared; the limits survive a restart of the devices, even when no
    // calibration file can be read afterwards.
    for (AxisCalibration &record : AxisCalibrations) {
        record.slot = 0;
        record.value = 0;
    }
}

void ReleaseControllers()
{
    InputState = 0;
    if (StartedBackend == nullptr) {
        return;
    }
    // Effects and actuators go first, while their devices are still open and the backend is
    // running.
    ReleaseForceFeedback();
    for (int i = 0; i < ControllerCount; ++i) {
        // A lost device was already closed by PollController, so it must not be closed a second
        // time.
        if (Controllers[i].active && !Controllers[i].lost) {
            StartedBackend->Close(Controllers[i].device);
        }
        Controllers[i].active = 0;
    }
    StartedBackend->Stop();
    StartedBackend = nullptr;
}

int InitDirectInput()
{
    ReleaseControllers();
    ResetControllerTables();
    InputState = 1;
    ControllerBackend *backend = ChosenBackend != nullptr ? ChosenBackend : SystemControllerBackend();
    if (backend->Start() != 0) {
        // Set just for the error report, then cleared, so that ReleaseControllers does not stop a
        // backend that failed to start.
        StartedBackend = backend;
        ReportBackendError("Start");
        StartedBackend = nullptr;
        return 1;
    }
    StartedBackend = backend;
    const int devices = backend->DeviceCount();
    ControllerCount = devices < 0 ? 0 : (devices > MaxControllers ? MaxControllers : devices);
    // Having no controllers is a success and leaves the backend started, whereas finding devices
    // and opening none returns 1 below.
    if (ControllerCount == 0) {
        return 0;
    }
    int active = 0;
    for (int i = 0; i < ControllerCount; ++i) {
        SetUpController(i, backend);
        active += Controllers[i].active;
    }
    if (active == 0) {
        return 1;
    }
    // Read after set-up and matched by record index, so saved limits fit only while the devices
    // and their axes come in the same order. A missing file is not an error.
    ReadCalibrationFile();
    return 0;
}

void PollController(int index)
{
    if (StartedBackend == nullptr || index < 0 || index >= ControllerCount || !Controllers[index].active) {
        return;
    }
    ControllerRecord &record = Controllers[index];
    if (record.lost) {
        // Opened again now; its data comes from the next poll.
        ControllerDeviceInfo info = {};
        if (StartedBackend->Open(record.device, &info) == 0) {
            record.lost = 0;
        }
        return;
    }
    ControllerReading reading = {};
    if (StartedBackend->Poll(record.device, &reading) != 0) {
        StartedBackend->Close(record.device);
        record.lost = 1;
        return;
    }
    // Until some controller moves an axis off zero, whole readings are dropped, buttons included,
    // so they do not disturb the tables. The state is shared, so one moving controller opens the
    // way for the others.
    if (InputState < 2) {
        bool anyMoved = false;
        for (const int16_t value : reading.axes) {
            anyMoved = anyMoved || value != 0;
        }
        if (!anyMoved) {
            return;
        }
    }
    InputState = 2;
    // Advances only for slots that are present, matching the packed records made by
    // SetUpController.
    int calibration = record.firstAxis;
    for (int slot = 0; slot < ControllerAxisSlots; ++slot) {
        if (record.axisPresent[slot]) {
            AxisCalibrations[calibration++].Update(reading.axes[slot]);
        }
    }
    uint8_t *block = ButtonState + record.firstButton;
    std::memcpy(block, reading.buttons, ControllerButtonCount);
    // Hat entries follow the buttons, four per hat, within the block reserved for this controller.
    uint8_t *hat = block + ControllerButtonCount;
    for (uint32_t h = 0; h < record.hatCount; ++h, hat += HatEntries) {
        const int32_t direction = reading.hats[h];
        for (int entry = 0; entry < HatEntries; ++entry) {
            // Entries stand for 0, 9000, 18000 and 27000 hundredths of a degree. A direction of
            // 9000 sets entry 1 alone; a diagonal such as 4500 matches none.
            hat[entry] = direction == entry * 9000 ? PressedEntry : 0;
        }
    }
}

int PollControllers()
{
    // With no controllers there is nothing to wait for, so the input counts as ready.
    if (ControllerCount == 0) {
        return 1;
    }
    for (int i = 0; i < ControllerCount; ++i) {
        PollController(i);
    }
    return InputState == 2 ? 1 : 0;
}

// --- Force feedback ------------------------------------------------------------------

int InitForceFeedback()
{
    if (ControllerCount == 0 || StartedBackend == nullptr) {
        return 0;
    }
    if (ForceFeedbackOn == 0 && ShifterMode != ShiftForceMode) {
        return 0;
    }
    ReleaseForceFeedback();
    // The first pass only counts, so that the device numbers can be checked before the second pass
    // creates effects.
    EnumerateForceDevices(false);
    const uint32_t count = static_cast<uint32_t>(ForceDeviceCount);
    // One number out of range resets both, so that neither setting names a device that has gone.
    if (ForceDevice >= count || ShiftForceDevice >= count) {
        ForceDevice = 0;
        ShiftForceDevice = 0;
    }
    EnumerateForceDevices(true);
    StartForceEffects();
    return 0;
}

int ForceFeedbackDeviceCount()
{
    return ForceDeviceCount;
}

void SetSteerForce(float force)
{
    if (SteerEffect.device < 0) {
        return;
    }
    Watchdog = WatchdogMilliseconds;
    bool clipped = false;
    const int f = ForceUnits(force, &clipped);
    SteerForceClipped = clipped ? 1 : 0;
    // With two axes the sign goes into the direction and the strength stays positive; with one
    // axis the direction is fixed and the strength carries the sign. A force of -0.5 gives
    // direction -5000 and strength 5000, or strength -5000.
    if (SteerEffect.axes >= 2) {
        Backend()->UpdateConstantEffect(SteerEffect.device, SteerEffect.effect, f, 0, f < 0 ? -f : f);
    } else {
        Backend()->UpdateConstantEffect(SteerEffect.device, SteerEffect.effect, 1, 0, f);
    }
}

void SetShiftForce(float x, float y)
{
    if (ShiftEffect.device < 0) {
        return;
    }
    bool clipped = false;
    const int fx = ForceUnits(x, &clipped);
    const int fy = ForceUnits(y, &clipped);
    if (ShiftEffect.axes >= 2) {
        // The strength is the length of the vector: 0.3 and 0.4 become 3000 and 4000, giving 5000.
        // A device with one axis feels only the x part.
        const float length = std::sqrt(static_cast<float>(fx) * static_cast<float>(fx) +
                                       static_cast<float>(fy) * static_cast<float>(fy));
        Backend()->UpdateConstantEffect(ShiftEffect.device, ShiftEffect.effect, fx, fy,
                                        static_cast<int>(std::nearbyint(length)));
    } else {
        Backend()->UpdateConstantEffect(ShiftEffect.device, ShiftEffect.effect, 1, 0, fx);
    }
}

void TickForceFeedback(int frameMilliseconds)
{
    // A negative frame time adds nothing, so the counter cannot run backwards.
    Watchdog += frameMilliseconds > 0 ? frameMilliseconds : 0;
    if (Watchdog >= WatchdogMilliseconds) {
        SetSteerForce(0.0f);
        SetShiftForce(0.0f, 0.0f);
        // Cleared last, because SetSteerForce writes the counter too when a steering effect
        // exists.
        Watchdog = 0;
    }
}
