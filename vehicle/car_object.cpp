/*
 * Builds a car in an empty but consistent state, takes it down again, reads its chassis rods from
 * a data stream and offers small changes and queries of its state. Models, path followers, plates
 * and clips come and go through the CarServices table, and an empty entry there is skipped. The
 * release helpers leave null pointers or a "none" value behind, so the loaders, the refresh steps
 * in car_model.cpp and the destructor can call them whatever has been loaded. Two free functions
 * at the end work purely on the values passed to them: one tests whether a car rests, the other
 * adds a leading car's wake to a follower's wings.
 */
#include "vehicle/car_object.h"

#include <cmath>
#include <cstring>

#include "core/data_stream.h"
#include "render/render_object.h"
#include "vehicle/car_curve.h"
#include "vehicle/car_race_services.h"
#include "vehicle/collision_hull.h"
#include "vehicle/fix_convert.h"

// Every entry starts null. A car built before the services are registered gets null model nodes
// and no path follower, which is why users of those pointers test them.
CarObjectServices CarServices = {};

namespace {

// Taking the array by reference keeps its length in the type, so sizeof covers all elements. A
// plain pointer does not compile here, where it would otherwise clear only a pointer's worth of
// bytes.
template <typename T, size_t N>
void Zero(T (&array)[N]) {
    std::memset(array, 0, sizeof(array));
}

void SetVector(float *v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

}  // namespace

// A body that collides with objects, built empty: no data, no wheels, no
// model; 1200 kg until the mass model runs.
CarObject::CarObject() : RigidBody(1, 0, nullptr) {
    // The members with constructors of their own: the engine, the inputs,
    // the projector (built by its constructor) and the axle records (zero
    // filled by theirs).
    engine.Clear();
    Zero(inputs);
    inputs[0] = 32768;
    inputs[14] = 255;

    Zero(wrongWayNotice);
    wrongWayNotice[0] = 'D';
    dataFlags = 0;
    dataFlags2 = 0;
    vehicleClass = 0;
    Zero(familyCode);
    Zero(shortName);
    largestPartCount = 0;
    Zero(stepWords);
    isRemote = 0;
    Zero(plateText);

    // Zeroed working state, and the three factors that start at 1.
    Zero(dryInertia);
    Zero(workingInertia);
    Zero(passCentres);
    Zero(passMasses);
    Zero(dryCentreOfMass);
    dryMass = 0.0f;
    Zero(massValues);
    Zero(smoothedForce);
    airSpeed = 0.0f;
    Zero(crankAxis);
    enginePower = 0.0f;
    Zero(airDirection);
    Zero(wake);
    Zero(wakeVelocity);
    dragTotal = 0.0f;
    Zero(driverPose);
    progressFloat = 0.0f;
    Zero(fuelWork);
    fuel = 0.0f;
    Zero(tankHalfSize);
    tankSize = 0.0f;
    engineMass = 0.0f;
    tankShellMass = 0.0f;
    rodMass = 0.0f;
    Zero(otherMasses);
    std::memset(materials, 0, sizeof(materials));
    Zero(modelWords);
    odometer = 0;
    fuelUsed = 0;
    fuelUsedLastTick = 0;
    damageCount = 0;
    std::memset(damageRecords, 0, sizeof(damageRecords));
    unitFactors[0] = 1.0f;
    unitFactors[1] = 1.0f;
    unitFactors[2] = 1.0f;
    resetFactors[0] = 1.0f;
    resetFactors[1] = 1.0f;

    ClearSteeringState();
    lastStopTick = 0;
    networkTick = 0;
    stepCount = 0;
    lastPositionTick = 0;
    mass = 1200.0f;

    drivenAxles = 3;
    previewCar = 0;
    customEngineSound = 0;
    statisticSent = 0;
    driveEfficiency = 0.0f;
    rearDriveFactor = 0.0f;
    frontDriveFactor = 0.0f;
    gear = 1;
    requestedGear = 1;
    shiftByte = 0;
    headlight = 0;
    brakeLamp = 0;
    reverseLamp = 0;
    auxLamp = 0;
    indicator = 0;
    dashLights = 0;
    cycleCounter = 0;
    ClearSetupWords();
    rodCount = 0;
    rods = nullptr;
    rodLinkCount = 0;
    rodLinks = nullptr;
    setupCount = 0;
    setupTable = nullptr;
    setupIndex = 0;
    setup = nullptr;
    Zero(packetWords);
    Zero(setupWords2);
    colourCount = 0;
    colourTable = nullptr;
    skinTime = 0;
    colourIndex = 0;
    colours = nullptr;
    std::memset(&pitSetup, 0, sizeof(pitSetup));
    // One part name with a zeroed record, not none: ChosenPartMask falls back to entry 0 without a
    // further test, so a car without data selects mask 0.
    partNameCount = 1;
    std::memset(partNames, 0, sizeof(partNames));

    InitObject3D(&rimObject);
    Zero(rimBytes);
    // Owned by the car from here until the destructor deletes it.
    curve = new CarCurve;
    stiffness = 0.0f;
    friction = 0.5f;
    damping = 0.0f;

    inertiaScale = 1.0f;
    gearboxKind = 0;
    gearCount = 7;
    Zero(gearRatios);
    wheelCount = 0;
    wheels = nullptr;
    wheelbase = 0.0f;
    Zero(axlePositions);
    // LoadModelAndSkin and the destructor pass this pointer to delete[] without a test, so it has
    // to be null before either can run.
    savedPoints = nullptr;
    ClearGeometry();

    Zero(aidWork);
    aidFlags = 0;
    Zero(shiftTimes);
    engine.SetDefaults();
    SetVector(enginePosition, 0.0f, 1.5f, 0.0f);
    SetVector(driverSeat, 0.0f, 0.0f, 0.0f);
    SetVector(rearSeat, 0.0f, 0.0f, 0.0f);
    SetVector(storedTankPosition, 0.0f, -1.5f, 0.0f);
    SetVector(tankPosition, 0.0f, -1.5f, 0.0f);
    Zero(furtherMass);
    spareWheel[0] = 0.0f;
    spareWheel[1] = -2.0f;
    spareWheel[2] = 0.0f;
    spareWheel[3] = 0.0f;
    SetVector(drawingValues, 6.2831855f, 0.0f, 0.7853982f);
    extraFloat = 0.0f;
    bodyObject = nullptr;
    modelVariant = 0;
    dashboardLength = 0;
    Zero(dataBytes);
    Zero(dashboard);
    Zero(setupRanges);
    Zero(animationName);
    std::memset(wings, 0, sizeof(wings));

    ResetRaceState();
    standstillCount = 0;
    lastInputActivity = 0;

    // One node per detail level, or null without the service. The saved mesh pointers start null
    // because FreeSavedMeshes deletes them unconditionally.
    for (int i = 0; i < CarLodCount; i++) {
        modelNodes[i] = CarServices.createModelNode != nullptr ? CarServices.createModelNode() : nullptr;
        savedVertices[i] = nullptr;
        savedPartVectors[i] = nullptr;
    }
    steeringClip = nullptr;
    animationIndex = -1;
    rawSteeringClip = nullptr;
    for (int i = 0; i < CarPassengerSeats; i++) {
        passengerClips[i] = nullptr;
        SetVector(passengerSeats[i], 0.0f, 0.0f, 0.0f);
    }
    hullPointCount = 0;
    hullResult = nullptr;
    ClearStatusText();
    nameWord = 0;
    Zero(nameTextState);
    Zero(displayValues);
    Zero(displayBytes);

    // The service receives the car while members set further down, such as speed and wheelParts,
    // have no value yet; it can keep the pointer but cannot rely on those.
    pathFollower = CarServices.createPathFollower != nullptr ? CarServices.createPathFollower(this) : nullptr;
    // -1 means that no plate is held. ReleasePlate tests for it, and slot 0 counts as a real
    // plate.
    plateSlot = -1;
    ClearSkinTextures();

    // Members that the construction order above leaves to their users.
    Zero(progress);
    progressWord = 0;
    penaltyCounter = 0;
    wrongWayCount = 0;
    Zero(lapFuel);
    playerInfoWord = 0;
    Zero(playerInfo);
    Zero(clockWords);
    speed = 0.0f;
    Zero(sprungCentre);
    Zero(angularVelocity);
    Zero(acceleration);
    Zero(gForce);
    for (MotionProfile &profile : smoothPosition)
        profile.Clear();
    turnRadius = 0.0f;
    turnDirection = 0.0f;
    wheelLoadTotal = 0;
    for (int i = 0; i < 6; i++) {
        wheelParts[i] = nullptr;
        wheelParts5[i] = nullptr;
    }
    mirrored = 0;
    autoCut = 0;
    autoBlip = 0;
    autoGears = 0;
    autoClutch = 0;
    brakeHelp = 0;
}

// Tears the car down in an order that matters for the nodes and skins; the remaining owned arrays
// are independent deletes, harmless when null.
CarObject::~CarObject() {
    FreeSavedMeshes();
    // The nodes go first: deleting one destroys its geometry, and the skin
    // release then has only the render objects left to give back.
    for (ModelNode *&node : modelNodes) {
        if (node != nullptr && CarServices.deleteModelNode != nullptr)
            CarServices.deleteModelNode(node);
        // ReleaseSkins calls Destroy on each node that is not null, so a pointer left standing
        // here would make it touch a deleted node.
        node = nullptr;
    }
    ReleaseSkins();
    ReleaseWheelMeshes();
    ReleasePlate();
    FinishCarDataRecording(this);
    engine.FreeWaves(false);

    delete[] savedPoints;
    savedPoints = nullptr;
    FreeGeometry();
    FreeObject3D(&rimObject);
    delete curve;
    curve = nullptr;

    FreeRods();
    if (pathFollower != nullptr && CarServices.deletePathFollower != nullptr)
        CarServices.deletePathFollower(pathFollower);
    pathFollower = nullptr;
    FreeDriverClips();
    delete[] wheels;
    wheels = nullptr;
    delete[] setupTable;
    setupTable = nullptr;
    delete[] colourTable;
    colourTable = nullptr;
    // The axle records free their meshes as they are destroyed; the engine
    // keeps no waves of its own.
}

int CarObject::GetType() const {
    return 1;
}

// The car's own step does not exist yet: the car stays where it is.
int32_t CarObject::InputActivity() const {
    // The inputs in the second group add one flat 1024 however many of them are in use. That is
    // twice the 512 limit in IsCarResting, so pressing the first of them ends the rest by itself
    // while the summed inputs stay unchanged.
    int32_t sum = inputs[0] + inputs[1] + inputs[2] + inputs[11] + inputs[12];
    if (inputs[3] != 0 || inputs[4] != 0 || inputs[9] != 0 || inputs[10] != 0)
        sum += 1024;
    return sum;
}

// Only the counts are reset; the old pointers stay in the arrays but no longer count as entries.
void CarObject::ResetDrawState() {
    nearCount = 0;
    receiverCount = 0;
}

// Null objects, and objects arriving when the array is full, are dropped silently. Duplicates are
// not looked for, so an object added twice takes two places.
void CarObject::AddNearObject(WorldObject *object) {
    if (object == nullptr || nearCount >= static_cast<int32_t>(sizeof nearObjects / sizeof nearObjects[0]))
        return;
    nearObjects[nearCount++] = object;
}

int CarObject::IsSlowEnough() const {
    return pitWorkStep == 0 && speed < 2.0f ? 1 : 0;
}

int CarObject::IsNormalState() const {
    return vehicleClass == 4 || vehicleClass == 10 || vehicleClass == 11 ? 0 : 1;
}

// Takes away the motion but leaves the position alone, and answers 0 in every case.
int CarObject::StopMotion() {
    announcePending = 1;
    speed = 0.0f;
    for (int k = 0; k < 3; k++) {
        velocity[k] = 0.0f;
        angularMomentum[k] = 0.0f;
    }
    return 0;
}

// The share is capped at a full tank: with a tankSize of 60, 50 gives 30, and 200 gives a share of
// 2 that is cut to 1, so 60. The tank size must be set first, since a new car's is 0.
void CarObject::SetFuelPercent(uint8_t percent) {
    const float share = static_cast<float>(percent) * 0.01f;
    fuel = (share < 1.0f ? share : 1.0f) * tankSize;
}

void CarObject::ClearPenaltyState() {
    penaltyCounter = 0;
    Zero(wrongWayNotice);
}

// Copies the full length of playerInfo without adding a terminator; HelmetName appends one when
// the bytes are needed as text. The helmet itself changes only when one of the helmet refreshes
// runs afterwards.
void CarObject::SetPlayerInfo(const uint8_t info[16], uint32_t word) {
    playerInfoWord = word;
    std::memcpy(playerInfo, info, sizeof(playerInfo));
}

// The clips held so far are given up with the change, even when the new index equals the old one.
void CarObject::SetAnimationIndex(int32_t index) {
    animationIndex = index;
    FreeDriverClips();
}

void CarObject::ClearStatusText() {
    statusCodePage = 0;
    Zero(statusText);
    Zero(nameData);
}

// Writes one time to all three entries, chosen by gearboxKind, which therefore has to be set
// beforehand. Kind 0 and unlisted kinds leave the present times untouched.
void CarObject::SetShiftTimes() {
    float time;
    switch (gearboxKind) {
    case 1:
        time = 0.2f;
        break;
    case 2:
    case 3:
    case 4:
        time = 0.1f;
        break;
    case 5:
        time = 0.05f;
        break;
    default:
        return;
    }
    shiftTimes[0] = time;
    shiftTimes[1] = time;
    shiftTimes[2] = time;
}

// Replaces both rod tables from the stream, ends first and links second, because the links are
// checked against the number of ends. Answers 1 on success; on failure it answers 0 and the car
// has no rods at all, the previous ones included.
int CarObject::ReadRods(DataStream *stream) {
    FreeRods();
    const uint32_t endCount = stream->ReadU32();
    // The count comes from the data, so it is held against the bytes left before anything is
    // allocated. The product is taken in 64 bits, as a huge count could wrap in 32 and pass.
    if (static_cast<int64_t>(endCount) * RodEndFileSize > stream->Remaining())
        return 0;
    if (endCount > 0)
        rods = new CarRodEnd[endCount];
    rodCount = static_cast<int32_t>(endCount);
    bool valid = true;
    for (uint32_t i = 0; i < endCount; i++) {
        CarRodEnd &end = rods[i];
        end.x = static_cast<int32_t>(stream->ReadU32());
        end.y = static_cast<int32_t>(stream->ReadU32());
        end.z = static_cast<int32_t>(stream->ReadU32());
        end.radius = stream->ReadFloat();
        end.flags = static_cast<uint16_t>(stream->ReadU16());
        end.kind = static_cast<uint8_t>(stream->ReadU8());
        end.spare = static_cast<uint8_t>(stream->ReadU8());
        // A bad value only marks the read as failed; once false, valid stays false, and the table
        // is freed after the loop.
        valid = valid && std::isfinite(end.radius);
        for (const int32_t c : {end.x, end.y, end.z})
            valid = valid && c >= -MaxRodEndCoordinate && c <= MaxRodEndCoordinate;
    }

    const uint32_t linkCount = stream->ReadU32();
    // Bad ends, a stream that ran out and a link count larger than the data can hold all stop
    // here, before the link table is allocated.
    if (!valid || stream->overrun || static_cast<int64_t>(linkCount) * RodLinkFileSize > stream->Remaining()) {
        FreeRods();
        return 0;
    }
    if (linkCount > 0)
        rodLinks = new CarRodLink[linkCount];
    // Counts the links actually stored. Skipped ones leave no gap, so the array may be longer than
    // rodLinkCount says.
    int32_t kept = 0;
    for (uint32_t i = 0; i < linkCount; i++) {
        CarRodLink link;
        link.ends[0] = static_cast<int16_t>(stream->ReadU16());
        link.ends[1] = static_cast<int16_t>(stream->ReadU16());
        link.density = stream->ReadFloat();
        // Two words are read and discarded to bring the stream to the flags; without these reads
        // the flags and all later links would be taken from the wrong place.
        stream->ReadU32();
        stream->ReadU32();
        link.flags = stream->ReadU32();
        link.work[0] = 0.0f;
        link.work[1] = 0.0f;
        link.work[2] = 0.0f;
        // A link between two wheel-side points joins nothing of the chassis.
        if (link.ends[0] < 0 && link.ends[1] < 0)
            continue;
        // The end indices become array subscripts of the rods and wheel points.
        for (int16_t end : link.ends) {
            // Allowed are MinRodLinkEnd up to rodCount - 1: with 10 rod ends, 9 passes and 10
            // fails. Links skipped above never get here, so their indices cannot fail the read.
            if (end >= rodCount || end < MinRodLinkEnd)
                valid = false;
        }
        // NaN compares false with both density limits below and would slip through the clamping,
        // so it is refused here, as infinity is.
        if (!std::isfinite(link.density))
            valid = false;
        // With this flag the density moves to work[1] unclamped and the link's own density becomes
        // 0. Without it the density is forced into the permitted range.
        if (link.flags & RodLinkKeepDensity) {
            link.work[1] = link.density;
            link.density = 0.0f;
        } else if (link.density < MinRodLinkDensity) {
            link.density = MinRodLinkDensity;
        } else if (link.density > MaxRodLinkDensity) {
            link.density = MaxRodLinkDensity;
        }
        rodLinks[kept++] = link;
    }
    rodLinkCount = kept;
    // An overrun inside the loop is noticed only here, and then both tables go, so no half-read
    // set survives.
    if (!valid || stream->overrun) {
        FreeRods();
        return 0;
    }
    return 1;
}

// Pointers and counts are reset together, so that no count can outlive its array. Repeated calls
// are harmless.
void CarObject::FreeRods() {
    delete[] rods;
    rods = nullptr;
    rodCount = 0;
    delete[] rodLinks;
    rodLinks = nullptr;
    rodLinkCount = 0;
}

void CarObject::FreeDriverClips() {
    // Holds the addresses of the members, not their values, so that the loop can null them. The
    // passenger seats are written out one by one: a change of CarPassengerSeats has to be followed
    // here.
    DriverClip **clips[] = {&steeringClip, &rawSteeringClip, &passengerClips[0], &passengerClips[1],
                            &passengerClips[2], &passengerClips[3]};
    for (DriverClip **clip : clips) {
        if (*clip != nullptr && CarServices.freeDriverClip != nullptr)
            CarServices.freeDriverClip(*clip);
        *clip = nullptr;
    }
}

// LoadModelAndSkin: car_model.cpp.

void CarObject::ClearSteeringState() {
    Zero(steering);
}

void CarObject::ClearSetupWords() {
    Zero(setupWords);
}

// Forgets the textures without deleting anything; the render objects are deleted by
// ReleaseSkinTextures.
void CarObject::ClearSkinTextures() {
    skinTextureCount = 0;
    Zero(skinTextureIds);
    Zero(skinTextures);
    for (CarMaterial &material : materials)
        material.texture = 0;
}

void CarObject::FreeSavedMeshes() {
    for (int i = 0; i < CarLodCount; i++) {
        delete[] savedVertices[i];
        savedVertices[i] = nullptr;
        delete[] savedPartVectors[i];
        savedPartVectors[i] = nullptr;
    }
}

void CarObject::ReleaseWheelMeshes() {
    axles[0].FreeMeshes();
    axles[1].FreeMeshes();
    for (RenderObject *&mesh : wheelMeshes)
        DeleteRenderObject(&mesh);
    // Built again on demand (after a device loss the render parts are made anew).
    renderPartsBuilt = 0;
}

// ReapplySetup calls this before asking for a new plate, so that a car never holds two slots. The
// slot is forgotten even when no release service is registered.
void CarObject::ReleasePlate() {
    if (plateSlot == -1)
        return;
    if (CarServices.releaseNumberPlate != nullptr)
        CarServices.releaseNumberPlate(plateSlot);
    plateSlot = -1;
}

// A car rests only without a start request, with both speeds at exactly zero and with the inputs
// nearly unchanged since the last activity value.
int IsCarResting(uint16_t startRequest, float speed, float engineSpeed, int32_t inputActivity,
                 int32_t lastInputActivity) {
    if (startRequest != 0)
        return 0;
    // Exactly +0.0: -0.0 compares equal to 0.0 but has another bit pattern.
    uint32_t speedBits, engineBits;
    std::memcpy(&speedBits, &speed, 4);
    std::memcpy(&engineBits, &engineSpeed, 4);
    if (speedBits != 0 || engineBits != 0)
        return 0;
    // Widened to 64 bits so that the difference of two extreme values cannot overflow. Changes
    // from -511 to 511 still count as rest.
    const int64_t change = static_cast<int64_t>(inputActivity) - lastInputActivity;
    return change > -512 && change < 512 ? 1 : 0;
}

// The wake is an oval around the leader, with separate lengths along and against airDirection. Its
// effect is strongest at the leader and fades to nothing at the edge. Answers 1 when the follower
// is inside; on 0 the wings are untouched. The inflow is added to what the wings already hold, so
// the wakes of several leaders sum up.
int ApplySlipstream(const FixVector &followerPosition, AeroSurface wings[4], const FixVector &leaderPosition,
                    const float airDirection[3], const float wake[3], const float wakeVelocity[3],
                    float dragTotal) {
    // Written as a negated comparison so that NaN also leaves here.
    if (!(std::fabs(airDirection[2]) < 0.5f))
        return 0;
    // The subtraction runs unsigned, where wrapping is defined, and is then read as signed, so
    // positions on either side of the number range's end still give the short distance.
    const float d[3] = {
        FixToMetres(static_cast<int32_t>(static_cast<uint32_t>(followerPosition.x) - static_cast<uint32_t>(leaderPosition.x))),
        FixToMetres(static_cast<int32_t>(static_cast<uint32_t>(followerPosition.y) - static_cast<uint32_t>(leaderPosition.y))),
        FixToMetres(static_cast<int32_t>(static_cast<uint32_t>(followerPosition.z) - static_cast<uint32_t>(leaderPosition.z))),
    };
    const float along = d[0] * airDirection[0] + d[1] * airDirection[1] + d[2] * airDirection[2];
    // The sideways distance is horizontal only; a height difference enters through the distance
    // along the air direction alone.
    const float across = std::fabs(d[0] * airDirection[1] - d[1] * airDirection[0]);
    const float halfWidth = wake[0];
    const float reachAlong = wake[1];
    const float reachAgainst = wake[2];
    // reachAgainst is a negative bound, since it must lie below along. This test also guards the
    // divisions that follow: a zero half width never passes, and whichever reach is chosen is then
    // not zero. A new car's zeroed wake therefore affects nobody.
    if (!(reachAgainst < along && along < reachAlong && across < halfWidth))
        return 0;
    // Both quotients come out positive or zero: 5 along a reach of 20 gives 0.25, and -1 against a
    // reach of -2 gives 0.5.
    const float reach = along > 0.0f ? reachAlong : reachAgainst;
    const float a = along / reach;
    const float b = across / halfWidth;
    const float q = a * a + b * b;
    // Cuts the corners off the rectangle tested above: a and b of 0.8 each pass that test but give
    // q = 1.28, outside the oval.
    if (!(q < 1.0f))
        return 0;
    for (int i = 0; i < 4; i++) {
        AeroSurface &surface = wings[i];
        if ((surface.flags & 1) == 0)
            continue;
        // With q = 0.5, a dragTotal of 2 and a wakeGain of 0.5, f is 0.5, so half the wake
        // velocity is added.
        const float f = (1.0f - q) * dragTotal * surface.wakeGain;
        for (int k = 0; k < 3; k++)
            surface.wakeInflow[k] += f * wakeVelocity[k];
    }
    return 1;
}
