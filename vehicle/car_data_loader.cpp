/*
 * Builds a CarObject from car data held in a file or in memory. Both entry points check the id and
 * version and then meet in LoadCarData, which reads the header part and, unless the caller asked
 * for the header alone, the full part with model, rods, wheels, axles, rim and curve. Reading is
 * strictly sequential, and later steps use what earlier ones stored, such as the short name, the
 * chosen set-up and the axle widths. A refusal stores its reason in CarDataLoadError and returns
 * 0, leaving the car partly filled. The last functions load engine sounds and the clips of driver
 * and passengers.
 */
#include "vehicle/car_data_loader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/car_table.h"
#include "core/checksum.h"
#include "core/data_stream.h"
#include "core/player_file.h"
#include "render/object_file.h"
#include "vehicle/car_class.h"
#include "vehicle/car_curve.h"
#include "vehicle/car_object.h"
#include "vehicle/race_hooks.h"
#include "vehicle/setup_file.h"
#include "vehicle/world_query.h"

// ReadFullPart copies the car's short name here, ending zero included, and passes it to the rim
// object's reader. A header-only load leaves it unchanged.
char CurrentCarName[4] = {};
// The reason of the latest refusal. LoadCarData sets it to null before reading, so after a
// successful load it is null.
const char *CarDataLoadError = nullptr;

namespace {

// Load refusals.
constexpr const char *BadClassError = "Bad vehicle class";
constexpr const char *BadGearboxError = "Bad gearbox kind";
constexpr const char *NoSetupsError = "No set-ups in car data";
constexpr const char *BadSetupError = "Could not read set-up";
constexpr const char *ZeroPressureError = "Zero tyre pressure in set-up";
constexpr const char *NoColoursError = "No colour configs in car data";
constexpr const char *BadPartNamesError = "Bad part name count";
constexpr const char *BadDashboardError = "Bad dashboard length";
constexpr const char *BadFloatError = "Bad number in car data";
constexpr const char *BadGearCountError = "Bad gear count";
constexpr const char *BadRodsError = "Bad rods";
constexpr const char *BadWheelCountError = "Bad wheel count";
constexpr const char *BadAxleError = "Bad axle record";
constexpr const char *BadRimObjectError = "Bad rim object";
constexpr const char *BadCurveError = "Bad car curve";
constexpr const char *BadAeroError = "Bad aerodynamic surface";
constexpr const char *TruncatedError = "Car data ends early";
constexpr const char *BadHeaderError = "Not car data";

// A lower bound for checking a count before memory is reserved: 1000 set-ups need at least 80000
// bytes still in the stream.
constexpr int NamedSetupMinimumSize = 16 + 64;   // a name and the shortest record form
constexpr int ColourRecordSize = 48;
constexpr int WheelRecordSize = 12;
constexpr int CurrentDataVersion = 252;          // older data gets the conversions below
constexpr int MaxGearPositions = 9;
// Reverse and neutral are counted too, so 3 to 9 positions mean one to seven forward gears.
constexpr int MinGearPositions = 3;
constexpr int MaxSuspensionType = 5;

// Returns 0 so that a reader can record the reason, print it and fail in one return statement.
int Refuse(const char *reason) {
    CarDataLoadError = reason;
    VehiclePrintWarning(reason);
    return 0;
}

// Reads n floats; false when any is not finite (later steps divide by them
// or take their roots).
bool ReadFiniteFloats(DataStream *stream, float *out, int n) {
    // The loop goes on after a bad value, so the stream ends up past all n floats either way.
    bool finite = true;
    for (int i = 0; i < n; i++) {
        out[i] = stream->ReadFloat();
        finite = finite && std::isfinite(out[i]);
    }
    return finite;
}

// Gives the position in BuiltInFamilyCodes, or -1 for a family that is not among its first four
// entries. ReadFullPart treats positions 0 and 2 differently from the rest.
int FamilyIndex(const char *familyCode) {
    for (int i = 0; i < 4; i++) {
        if (std::strncmp(familyCode, BuiltInFamilyCodes[i], 4) == 0)
            return i;
    }
    return -1;
}

// Both values must match exactly before either changes. After the replacement the old pair is
// gone, so running the adjustment again on the same body changes nothing more.
void ReplacePair(int32_t &a, int32_t &b, int32_t fromA, int32_t fromB, int32_t toA, int32_t toB) {
    if (a == fromA && b == fromB) {
        a = toA;
        b = toB;
    }
}

// The adjustment of the body's kind-10 children for the families that need
// it: pitch and roll become 1280, and two positions move.
void AdjustBodyChildren(Object3D *body) {
    // Looks at the direct children of the body and does not descend further.
    for (int i = 0; i < body->childCount; i++) {
        Object3D &child = body->children[i];
        if (child.kind != 10)
            continue;
        child.pitch = 1280;
        child.roll = 1280;
        ReplacePair(child.x, child.y, 8700, 60749, 11780, 60740);
        ReplacePair(child.y, child.z, 16641, 70125, 25000, 70000);
    }
}

// Old data kept its material colours brighter.
void ConvertMaterialColours(CarObject *car) {
    // ReadFullPart tests this flag before converting, so data that already carries it keeps its
    // colours.
    car->dataFlags2 |= CarFlag2MaterialsConverted;
    for (int i = 0; i < CarMaterialCount; i++) {
        uint8_t *c = car->materials[i].colour;
        c[3] = 0;
        // These three entries lose their fourth byte but are not dimmed; entry 5 is overwritten
        // further down.
        if (i == 1 || i == 5 || i == 6)
            continue;
        int largest = c[0];
        if (c[1] > largest)
            largest = c[1];
        if (c[2] > largest)
            largest = c[2];
        // Scales the three components together so that the largest becomes 180 and the hue stays:
        // 240, 120, 60 turns into 180, 90, 45. Darker colours are left as they are.
        if (largest > 180) {
            for (int k = 0; k < 3; k++)
                c[k] = static_cast<uint8_t>(c[k] * 180 / largest);
        }
    }
    // Must follow the loop, because it takes two thirds of entry 0 after dimming: a component of
    // 180 gives 120. Whatever entry 2 held before is lost.
    for (int k = 0; k < 3; k++)
        car->materials[2].colour[k] = static_cast<uint8_t>(car->materials[0].colour[k] * 2 / 3);
    const uint8_t red[4] = {240, 40, 20, 0};
    std::memcpy(car->materials[5].colour, red, 4);
}

bool AxleValid(const RimData &axle) {
    const float values[] = {axle.tyreWidth,    axle.aspect,          axle.rimRadius,      axle.rimWidth,
                            axle.travelReference, axle.inclination,  axle.trackWidth,     axle.armBaseAngle,
                            axle.hubOffset,    axle.pivotHeight,     axle.probeStartOffset, axle.firstArmLength,
                            axle.secondArmLength, axle.uprightLength};
    // Finiteness is tested separately because an infinite size would pass the greater-than-zero
    // tests below.
    for (float value : values) {
        if (!std::isfinite(value))
            return false;
    }
    if (!(axle.tyreWidth > 0.0f && axle.aspect > 0.0f && axle.rimRadius > 0.0f && axle.rimWidth > 0.0f))
        return false;
    if (axle.suspensionType > MaxSuspensionType)
        return false;
    // The arm lengths are required for suspension types 3 and 4 alone, and the second arm for type
    // 4 alone. The other types may store zeros there.
    if (axle.suspensionType == 3 || axle.suspensionType == 4) {
        if (!(axle.firstArmLength > 0.0f && axle.uprightLength > 0.0f))
            return false;
        if (axle.suspensionType == 4 && !(axle.secondArmLength > 0.0f))
            return false;
    }
    return true;
}

// Stretches the points along x, rounding to the nearest whole unit, and goes down through the
// children. The children's own positions are not scaled.
void ScaleObjectX(Object3D *object, float factor) {
    for (int i = 0; i < object->pointCount; i++) {
        ObjectPoint &point = object->points[i];
        point.x = static_cast<int32_t>(std::lrint(static_cast<float>(point.x) * factor));
    }
    for (int i = 0; i < object->childCount; i++)
        ScaleObjectX(&object->children[i], factor);
}

// Axle records and rim objects of data before version 252 carry no
// description bytes and a narrower rim seat.
void FixOldAxles(CarObject *car) {
    for (RimData &axle : car->axles) {
        axle.seatInset = 5;
        axle.darkening = 6;
        axle.style[1] = 2;
    }
    // A low rear tyre changes the style of both axles, replacing the 2 set just above by 4, so
    // this has to come after the first loop.
    if (car->axles[0].aspect < 0.355f) {
        for (RimData &axle : car->axles) {
            axle.style[3] = 1;
            axle.style[1] = 4;
        }
    }
    // Widens half the front rim by 0.005: a rim width of 0.2 gives r = 0.1 and a factor of 1.05.
    // The division is sound because AxleValid has already required a rim width above zero.
    const float r = car->axles[1].rimWidth * 0.5f;
    ScaleObjectX(&car->rimObject, (r + 0.005f) / r);
}

// Fields 1 to 31: identity, engine, set-ups, colours, part names, positions,
// dashboard, short name and set-up ranges.
int ReadHeaderPart(CarObject *car, DataStream *stream, int version) {
    // The flags come first because they decide which optional fields appear later in the stream.
    // Without its flag the second word counts as 0.
    car->dataFlags = stream->ReadU32();
    car->dataFlags2 = car->dataFlags & CarFlagSecondWord ? stream->ReadU32() : 0;
    // Checked before it is stored, since it serves as an index into CarClassTable a few lines
    // below.
    const int32_t vehicleClass = static_cast<int32_t>(stream->ReadU32());
    if (vehicleClass < 0 || vehicleClass >= CarClassCount)
        return Refuse(BadClassError);
    car->vehicleClass = vehicleClass;
    const int32_t gearboxKind = static_cast<int32_t>(stream->ReadU32());
    if (gearboxKind < 1 || gearboxKind > 5)
        return Refuse(BadGearboxError);
    car->gearboxKind = gearboxKind;
    car->drivenAxles = static_cast<uint8_t>(stream->ReadU8());
    uint8_t unused[3];
    // The bytes and the word after them are dropped, but must be read to bring the stream to the
    // engine record.
    stream->ReadBytes(unused, 3);
    stream->ReadU32();
    if (const char *error = ReadCarEngineRecord(car->engine, *stream))
        return Refuse(error);
    // A stored factor of zero means the class decides: the default is taken from the class table.
    if (car->engine.turboLagFactor == 0.0f)
        car->engine.turboLagFactor = CarClassTable[vehicleClass].engineDefault;

    // The set-up and colour choices take entry 0 when an index is out of
    // range, so both tables need at least one entry.
    const uint32_t setupCount = stream->ReadU32();
    if (setupCount == 0)
        return Refuse(NoSetupsError);
    // Tested before the allocation, so a damaged count cannot ask for a huge table. The product is
    // formed in 64 bits because a 32-bit count times 80 can exceed 32 bits.
    if (static_cast<int64_t>(setupCount) * NamedSetupMinimumSize > stream->Remaining())
        return Refuse(TruncatedError);
    // The set-up in use may point into the table being deleted, so its pointer is cleared here and
    // chosen anew in ReadFullPart.
    delete[] car->setupTable;
    car->setup = nullptr;
    car->setupTable = new NamedSetup[setupCount]();
    car->setupCount = static_cast<int32_t>(setupCount);
    for (uint32_t i = 0; i < setupCount; i++) {
        if (!ReadNamedSetup(&car->setupTable[i], stream, version) || stream->overrun)
            return Refuse(BadSetupError);
        // A zero pressure gives a tyre without stiffness.
        for (const CarSetupAxle &axle : car->setupTable[i].setup.axles) {
            if (axle.pressureLeft == 0 || axle.pressureRight == 0)
                return Refuse(ZeroPressureError);
        }
    }

    const uint32_t colourCount = stream->ReadU32();
    if (colourCount == 0)
        return Refuse(NoColoursError);
    if (static_cast<int64_t>(colourCount) * ColourRecordSize > stream->Remaining())
        return Refuse(TruncatedError);
    // As with the set-ups, the pointer in use is dropped together with the table it may point
    // into.
    delete[] car->colourTable;
    car->colours = nullptr;
    car->colourTable = new CarColours[colourCount]();
    car->colourCount = static_cast<int32_t>(colourCount);
    for (uint32_t i = 0; i < colourCount; i++)
        ReadColourRecord(&car->colourTable[i], stream, version);

    stream->ReadU32();
    // Read as signed, so a count of 0x80000000 or more turns negative and is refused by the lower
    // bound.
    const int32_t partNameCount = static_cast<int32_t>(stream->ReadU32());
    if (partNameCount < 0 || partNameCount > MaxCarPartNames)
        return Refuse(BadPartNamesError);
    std::memset(car->partNames, 0, sizeof(car->partNames));
    for (int i = 0; i < partNameCount; i++) {
        stream->ReadBytes(car->partNames[i].name, sizeof(car->partNames[i].name));
        // The name's last byte is forced to zero, so a name that fills all 12 bytes is still a
        // terminated string.
        car->partNames[i].name[sizeof(car->partNames[i].name) - 1] = 0;
        car->partNames[i].mask = stream->ReadU32();
    }
    // With no names in the data the count is still 1: the entry is the one zeroed above, with a
    // blank name and an empty mask.
    car->partNameCount = partNameCount > 0 ? partNameCount : 1;

    bool finite = ReadFiniteFloats(stream, car->enginePosition, 3);
    // The read stands before the && so that it runs even after an earlier bad value; the other way
    // round, the short circuit would skip it and the stream would fall out of step.
    finite = ReadFiniteFloats(stream, car->driverSeat, 3) && finite;
    if (car->dataFlags & CarFlagRearSeats)
        finite = ReadFiniteFloats(stream, car->rearSeat, 3) && finite;
    else
        car->rearSeat[0] = car->rearSeat[1] = car->rearSeat[2] = 0.0f;
    finite = ReadFiniteFloats(stream, car->storedTankPosition, 3) && finite;
    finite = ReadFiniteFloats(stream, car->furtherMass, 4) && finite;
    finite = ReadFiniteFloats(stream, car->spareWheel, 4) && finite;
    finite = ReadFiniteFloats(stream, car->drawingValues, 3) && finite;
    // Without their flags the extra float and the tank size keep the value the car already had,
    // unlike the rear seat, which is reset to zero.
    if (car->dataFlags & CarFlagExtraFloat)
        finite = ReadFiniteFloats(stream, &car->extraFloat, 1) && finite;
    if (car->dataFlags & CarFlagTankSize)
        finite = ReadFiniteFloats(stream, &car->tankSize, 1) && finite;
    finite = ReadFiniteFloats(stream, car->shiftTimes, 3) && finite;
    if (!finite)
        return Refuse(BadFloatError);
    car->aidFlags = stream->ReadU32();
    // Two further words exist in the data when the aid flags are nonzero; they are read past and
    // dropped.
    if (car->aidFlags != 0) {
        stream->ReadU32();
        stream->ReadU32();
    }
    car->modelVariant = static_cast<uint8_t>(stream->ReadU8());
    // The length precedes the two data bytes and is checked before it sizes the read into the
    // car's fixed dashboard array.
    const int dashboardLength = stream->ReadU8();
    car->dataBytes[0] = static_cast<uint8_t>(stream->ReadU8());
    car->dataBytes[1] = static_cast<uint8_t>(stream->ReadU8());
    if (dashboardLength < 0 || dashboardLength > MaxDashboardBytes)
        return Refuse(BadDashboardError);
    car->dashboardLength = static_cast<uint8_t>(dashboardLength);
    std::memset(car->dashboard, 0, sizeof(car->dashboard));
    if (dashboardLength > 0)
        stream->ReadBytes(car->dashboard, dashboardLength);
    stream->ReadU32();
    stream->ReadU32();

    // A driver near the centre line leaves no room to mirror the car.
    if (std::fabs(car->driverSeat[0]) < 0.2f || (car->dataFlags & CarFlagNoMirror))
        car->mirrored = 0;
    // The stored position keeps the file's side, while the working copy has its x negated for a
    // mirrored car. The mirror decision above must therefore be final by now.
    std::memcpy(car->tankPosition, car->storedTankPosition, sizeof(car->tankPosition));
    if (car->mirrored)
        car->tankPosition[0] = -car->tankPosition[0];
    // The fixed eye point (the cockpit's eye while no driver figure is
    // posed) sits over the seat at a seated driver's eye height.
    car->driverEye[0] = car->mirrored ? -car->driverSeat[0] : car->driverSeat[0];
    car->driverEye[1] = car->driverSeat[1];
    car->driverEye[2] = car->driverSeat[2] + SeatedEyeHeight;

    stream->ReadBytes(car->shortName, 4);
    car->shortName[3] = 0;
    stream->ReadBytes(car->setupRanges, 8);
    // One test covers the reads since the set-up table, among them the colour records, which are
    // not checked one by one.
    if (stream->overrun)
        return Refuse(TruncatedError);
    return 1;
}

// Index -1 with a caller's pointer uses the caller's own data, and the car keeps that pointer, so
// the data must outlive its use. Other indexes pick from the file's tables, and one out of range
// falls back to entry 0 with a warning: 7 among three set-ups becomes 0, as does -1 without a
// pointer.
void ChooseSetupAndColours(CarObject *car, const CarLoadArguments &args) {
    if (args.setupIndex == -1 && args.setupIn != nullptr) {
        car->setupIndex = -1;
        car->setup = args.setupIn;
    } else {
        car->setupIndex = args.setupIndex;
        if (car->setupIndex < 0 || car->setupIndex >= car->setupCount) {
            car->setupIndex = 0;
            VehiclePrintWarning(UsingDefaultSettings);
        }
        car->setup = &car->setupTable[car->setupIndex].setup;
    }
    car->skinTime = args.skinTime;

    if (args.colourIndex == -1 && args.coloursIn != nullptr) {
        car->colourIndex = -1;
        car->colours = args.coloursIn;
    } else {
        car->colourIndex = args.colourIndex;
        if (car->colourIndex < 0 || car->colourIndex >= car->colourCount) {
            car->colourIndex = 0;
            VehiclePrintWarning(UsingDefaultColours);
        }
        car->colours = &car->colourTable[car->colourIndex];
    }
}

// Each wheel is zero-filled before it is read.
static_assert(std::is_trivially_copyable_v<CarWheel>, "a wheel record is zero-filled as bytes");

int ReadWheels(CarObject *car, DataStream *stream) {
    const uint32_t count = stream->ReadU32();
    // Every per-wheel record of the program holds four wheels.
    if (count > static_cast<uint32_t>(MaxCarWheels))
        return Refuse(BadWheelCountError);
    if (static_cast<int64_t>(count) * WheelRecordSize > stream->Remaining())
        return Refuse(TruncatedError);
    // Pointer and count are cleared together, so the early return for zero wheels leaves a car
    // with an empty table instead of the former one.
    delete[] car->wheels;
    car->wheels = nullptr;
    car->wheelCount = 0;
    if (count == 0)
        return 1;
    car->wheels = new CarWheel[count];
    car->wheelCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; i++) {
        std::memset(static_cast<void *>(&car->wheels[i]), 0, sizeof(CarWheel));
        car->wheels[i].ReadRestPosition(*stream);
        for (float value : car->wheels[i].restPosition) {
            if (!std::isfinite(value))
                return Refuse(BadFloatError);
        }
    }
    return 1;
}

// Fields 32 to 45 and the steps between them.
int ReadFullPart(CarObject *car, DataStream *stream, int version, const CarLoadArguments &args) {
    // Relies on the short name that ReadHeaderPart has just stored.
    LoadCarEngineSound(car);
    std::memcpy(CurrentCarName, car->shortName, sizeof(CurrentCarName));

    const int32_t gearCount = static_cast<int32_t>(stream->ReadU32());
    if (gearCount < MinGearPositions || gearCount > MaxGearPositions)
        return Refuse(BadGearCountError);
    car->gearCount = gearCount;
    if (!ReadFiniteFloats(stream, &car->gearRatios[0], 1))
        return Refuse(BadFloatError);
    stream->ReadBytes(car->animationName, 8);
    car->SetShiftTimes();
    car->clockWords[0] = 0;
    car->clockWords[1] = 0;
    for (CarMaterial &material : car->materials)
        stream->ReadBytes(material.colour, 4);
    // Older data is converted once: the flag tells that its colours were already brought to the
    // newer range.
    if (version < CurrentDataVersion && !(car->dataFlags2 & CarFlag2MaterialsConverted))
        ConvertMaterialColours(car);

    // Has to run before the tyre shapes are computed, since they take their tyre type from the
    // set-up chosen here.
    ChooseSetupAndColours(car, args);

    stream->ReadBytes(car->familyCode, 4);
    car->familyCode[3] = 0;
    if (stream->overrun)
        return Refuse(TruncatedError);
    const int family = FamilyIndex(car->familyCode);
    // A family outside the built-in list is not refused, only flagged.
    if (family < 0)
        car->dataFlags |= CarFlagUnknownFamily;
    Object3D *body = GetBodyValueByCode(car->familyCode);
    car->bodyObject = body;
    // An unknown family has index -1 and so gets the adjustment too, provided a body was found for
    // its code.
    if (body != nullptr && family != 0 && family != 2)
        AdjustBodyChildren(body);
    car->LoadModelAndSkin(body);

    if (!car->ReadRods(stream))
        return Refuse(stream->overrun ? TruncatedError : BadRodsError);
    // ReadWheels has already recorded its reason, so the failure is passed on without another
    // Refuse.
    if (!ReadWheels(car, stream))
        return 0;
    for (RimData &axle : car->axles) {
        // The space is checked before each record, so a short stream is reported as an early end
        // and not as a bad axle.
        if (stream->Remaining() < RimRecordSize)
            return Refuse(TruncatedError);
        axle.Read(*stream, version);
        if (!AxleValid(axle))
            return Refuse(BadAxleError);
    }
    // The rear axle's first style byte names the row of the sidewall
    // lettering (0 none); the lettering texture has 16 rows, and a row
    // beyond them draws none.
    car->sidewallRow = car->axles[0].style[0] <= SidewallRowCount ? car->axles[0].style[0] : 0;
    // The tyre shape of each axle, with the tyre type of the set-up in use.
    for (int i = 0; i < 2; i++) {
        RimData &axle = car->axles[i];
        axle.tyreType = car->setup->axles[i].tyreType;
        // The last argument is 1 for vehicle class 0 and 0 for the other classes.
        if (!ComputeTyreProfile(axle, axle.hubOffset, car->vehicleClass == 0 ? 1 : 0))
            return Refuse(BadAxleError);
    }
    stream->ReadBytes(car->rimBytes, 4);
    // The repeat count picks a table row and the number of rim copies.
    car->rimBytes[0] = static_cast<uint8_t>(RimRepeatCount(car->rimBytes[0]));
    // Releases the rim object of an earlier load before the new one is read into the same place.
    FreeObject3D(&car->rimObject);
    InitObject3D(&car->rimObject);
    if (!ReadObject3D(&car->rimObject, stream, version, 1, 2, 0, CurrentCarName))
        return Refuse(BadRimObjectError);
    // Comes after both the axle records and the rim object, because the fix changes the axles and
    // stretches the rim's points. An old axle that already has a seat inset is left alone.
    if (version < CurrentDataVersion && car->axles[0].seatInset == 0)
        FixOldAxles(car);

    car->curve->Free();
    if (!car->curve->Read(stream, version))
        return Refuse(BadCurveError);
    for (AeroSurface &surface : car->wings) {
        float values[3];
        if (!ReadFiniteFloats(stream, values, 3))
            return Refuse(BadAeroError);
        surface.liftCoefficient = values[0];
        surface.dragCoefficient = values[1];
        surface.baseDrag = values[2];
    }
    if (stream->overrun)
        return Refuse(TruncatedError);
    // The car's drag limit divides by the fixed body surface's drag.
    if (!(car->wings[3].dragCoefficient > 0.0f))
        return Refuse(BadAeroError);

    // Model set-up and reset come last, when the records have been read and checked.
    car->SetUpModel(0);
    car->Reset(0, 0, 1);
    return 1;
}

}  // namespace

// Returns 1 when the requested part was read, else 0. After a failure the car holds a mixture of
// new and earlier values, so it should not be used without a further successful load.
int LoadCarData(CarObject *car, DataStream *stream, int version, const CarLoadArguments &args) {
    CarDataLoadError = nullptr;
    if (!args.headerOnly) {
        std::memcpy(car->plateText, args.plateText, sizeof(car->plateText));
        std::memcpy(car->playerInfo, args.playerInfo, sizeof(car->playerInfo));
        // The former plate is given up before a slot for the new text is requested.
        car->ReleasePlate();
        if (CarServices.getNumberPlate != nullptr)
            car->plateSlot = CarServices.getNumberPlate(car->plateText);
        // Set before the header part is read, because ReadHeaderPart may take the mirroring back
        // for a car that cannot be mirrored.
        car->mirrored = args.options & 1;
        car->animationIndex = args.animationIndex;
    }
    if (!ReadHeaderPart(car, stream, version))
        return 0;
    if (args.headerOnly)
        return 1;
    return ReadFullPart(car, stream, version, args);
}

int LoadCarDataImage(CarObject *car, const void *image, size_t length, const CarLoadArguments &args) {
    // The length test stands before the comparison, so a short image is not read past its end.
    // With the six-character id an image needs at least 8 bytes.
    const size_t idLength = std::strlen(CarDataFileId);
    if (image == nullptr || length < idLength + 2 || std::memcmp(image, CarDataFileId, idLength) != 0)
        return Refuse(BadHeaderError);
    DataStream stream;
    int version = 0;
    stream.OpenMemory(image, length, &version);
    if (version < OldestCarDataVersion || version > CarDataFileVersion)
        return Refuse(BadHeaderError);
    return LoadCarData(car, &stream, version, args);
}

// A null code is treated as an empty one. Output longer than the buffer is cut and still ends with
// a zero.
void FormatCarDataPath(char *out, size_t outSize, const char *code) {
    std::snprintf(out, outSize, "data\\veh\\%s.veh", code != nullptr ? code : "");
}

// Computes the CRC of a copy whose first four bytes are replaced by the seed, lowest byte first:
// 0x01020304 is stored as 04 03 02 01. The block itself is not changed, and its first four bytes
// have no influence on the result.
uint32_t CarDataChecksum(const uint8_t *block, int size, uint32_t seed) {
    // A block shorter than four bytes is padded with zeros to make room for the seed; a size of
    // zero gives the checksum of the seed alone.
    const int length = size > 4 ? size : 4;
    std::vector<uint8_t> copy(static_cast<size_t>(length), 0);
    if (size > 0)
        std::memcpy(copy.data(), block, static_cast<size_t>(size));
    for (int i = 0; i < 4; ++i)
        copy[static_cast<size_t>(i)] = static_cast<uint8_t>(seed >> (8 * i));
    return CrcOfBlock(copy.data(), length);
}

int LoadCarDataFile(CarObject *car, const char *code, const CarLoadArguments &args) {
    char path[64];
    FormatCarDataPath(path, sizeof(path), code);
    DataStream stream;
    int version = 0;
    if (const char *error = stream.OpenRead(nullptr, path, CarDataFileId, &version, CarDataFileVersion, 0))
        return Refuse(error);
    // From here both outcomes run on to the Close below, so an unsuitable version does not leave
    // the file open.
    int loaded = 0;
    if (version < OldestCarDataVersion)
        Refuse(BadHeaderError);
    else
        loaded = LoadCarData(car, &stream, version, args);
    stream.Close();
    return loaded;
}

// Reads the header part alone, so the result has no model, wheels or curve. The caller owns the
// returned car; null means that the load was refused.
CarObject *CreateCarFromFile(const char *code) {
    CarObject *car = new CarObject;
    CarLoadArguments args;
    args.animationIndex = 0;
    args.headerOnly = 1;
    WorldQuery *world = CurrentWorldQuery();
    // The world query is taken away while loading and put back before the result is looked at, so
    // a failed load restores it as well.
    SetWorldQuery(nullptr);
    const int loaded = LoadCarDataFile(car, code, args);
    SetWorldQuery(world);
    if (!loaded) {
        delete car;
        return nullptr;
    }
    return car;
}

// Tries the sound named in the player's record for this car first, then the default named after
// the car's short name. Without the service that reads engine files it does nothing.
void LoadCarEngineSound(CarObject *car) {
    if (CarServices.readEngineFile == nullptr)
        return;
    char path[80];
    PlayerCarRecord *record = GetCarRecordByCode(car->shortName);
    if (record != nullptr && record->engineSound[0] != 0) {
        // One byte longer than the stored name, which may fill its field without an ending zero.
        char name[sizeof(record->engineSound) + 1];
        std::memcpy(name, record->engineSound, sizeof(record->engineSound));
        name[sizeof(record->engineSound)] = 0;
        std::snprintf(path, sizeof(path), "data\\engine\\%s.eng", name);
        if (CarServices.readEngineFile(car, path, name))
            return;
        // A sound that cannot be read is forgotten.
        std::memset(record->engineSound, 0, sizeof(record->engineSound));
    }
    std::snprintf(path, sizeof(path), "data\\engine\\%s_default.eng", car->shortName);
    CarServices.readEngineFile(car, path, "");
}

// Fills the clip slots that are still empty, so a repeated call does not load a clip twice. When
// the human figures are not loaded, the driver clips are released instead.
void LoadDriverAnimations(CarObject *car) {
    if (CarServices.humanFiguresLoaded == nullptr || !CarServices.humanFiguresLoaded()) {
        car->FreeDriverClips();
        return;
    }
    if (car->steeringClip == nullptr && car->animationIndex >= 0) {
        // An animation index beyond the available sets falls back to set 0; with no counting
        // service the number of sets is 0, so it falls back too.
        const int sets = CarServices.animationSetCount != nullptr ? CarServices.animationSetCount() : 0;
        if (car->animationIndex >= sets)
            car->animationIndex = 0;
        LoadDriverClip(car, car->animationIndex, "steer", 1);
    }
    if (car->setup == nullptr)
        return;
    // Two bits belong to each seat, from the lowest up: 3 masks the front seat, 12, 48 and the top
    // two bits the rear ones. A seat is taken when either of its bits is set.
    const uint8_t passengers = car->setup->passengers;
    const float seatX = std::fabs(car->driverSeat[0]);
    // The same 0.2 limit as for mirroring: a driver closer to the centre line leaves no place
    // beside him.
    const bool frontSeat = (car->dataFlags & 0x100) && seatX >= 0.2f;
    const bool rearSeats = (car->dataFlags & CarFlagRearSeats) != 0;
    struct Seat {
        bool present;
        float x, y, z;
    };
    // The front passenger sits opposite the driver, at the negated x. The rear places lie at both
    // signs of the stored x and at 0 between them, the middle one needing a driver's seat at least
    // 0.35 off centre.
    const Seat seats[CarPassengerSeats] = {
        {frontSeat && (passengers & 3) != 0, -car->driverSeat[0], car->driverSeat[1], car->driverSeat[2]},
        {rearSeats && (passengers & 12) != 0, -car->rearSeat[0], car->rearSeat[1], car->rearSeat[2]},
        {rearSeats && (passengers & 48) != 0 && seatX >= 0.35f, 0.0f, car->rearSeat[1], car->rearSeat[2]},
        {rearSeats && passengers > 63, car->rearSeat[0], car->rearSeat[1], car->rearSeat[2]},
    };
    for (int i = 0; i < CarPassengerSeats; i++) {
        if (!seats[i].present || car->passengerClips[i] != nullptr)
            continue;
        // Takes the lower of the seat's two bits and flips it. With passengers = 6, seat 0 holds
        // binary 10 and gives 1, while seat 1 holds 01 and gives 0.
        const int invertedLowerBit = ((passengers >> (2 * i)) & 1) ^ 1;
        const int set = CarServices.passengerAnimationSet != nullptr
                            ? CarServices.passengerAnimationSet(invertedLowerBit)
                            : 0;
        car->passengerSeats[i][0] = seats[i].x;
        car->passengerSeats[i][1] = seats[i].y;
        car->passengerSeats[i][2] = seats[i].z;
        // If no clip comes back, the slot stays null and the next call tries this seat again.
        car->passengerClips[i] = LoadDriverClip(car, set, "sit", 0);
    }
}

// With steering set the result is null even when the clip was loaded, so a caller cannot take null
// as failure there. For a seat clip, null means that no clip was supplied.
DriverClip *LoadDriverClip(CarObject *car, int set, const char *name, int steering) {
    if (CarServices.loadDriverClip == nullptr)
        return nullptr;
    DriverClip *clip = CarServices.loadDriverClip(car, set, name, steering);
    return steering ? nullptr : clip;
}
