#include "tools/car_data_writer.h"
#include "tools/car_dashboards.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/car_table.h"
#include "core/fixed_math.h"
#include "core/text_utils.h"
#include "tools/body_objects.h"
#include "tools/car_params.h"
#include "tools/cockpit_parts.h"
#include "tools/object_file_writer.h"
#include "render/object_file.h"
#include "vehicle/rim_data.h"
#include "vehicle/car_data_file.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/tyre_curves.h"

namespace {

void FillAxle(const CarAxleParams &a, RimDataFields *rim)
{
    *rim = RimDataFields{};
    rim->tyreWidth = a.tyreWidth;
    rim->aspect = a.aspect;
    rim->rimRadius = a.rimRadius;
    rim->rimWidth = a.rimWidth;
    std::memcpy(rim->style, a.style, sizeof(rim->style));
    rim->travelReference = a.travelReference;
    rim->inclination = a.inclination;
    rim->seatInset = a.seatInset;
    rim->darkening = a.darkening;
    rim->suspensionType = a.suspensionType;
    rim->secondArmAngle = a.secondArmAngle;
    rim->trackWidth = a.trackWidth;
    rim->armBaseAngle = a.armBaseAngle;
    rim->hubOffset = a.hubOffset;
    rim->pivotHeight = a.pivotHeight;
    rim->probeStartOffset = a.probeStartOffset;
    rim->firstArmLength = a.firstArmLength;
    rim->secondArmLength = a.secondArmLength;
    rim->uprightLength = a.uprightLength;
}

// The rim's well between its two bead seats. The first two points are the
// seats (x -1 and 1 across the wheel); the others are in the same units
// across and in quarters of the seat radius out from the axle. The well
// drops to where the wheel object's spokes end (3 cm inside the rim
// radius) and is wound from the outer seat to the inner one, so that it
// faces the axle.
void FillCurve(const CarAxleParams &front, CarDataFile *data)
{
    const float seat = front.rimRadius - static_cast<float>(front.seatInset) * 0.001f;
    const float well = seat > 0.0f ? 4.0f * (front.rimRadius - 0.03f) / seat : 3.4f;
    data->curvePoints = {{-1.0f, 4.0f}, {1.0f, 4.0f}, {-0.7f, well}, {0.7f, well}};
    data->curveSegments = {{1, 3, 0, 0}, {3, 2, 0, 0}, {2, 0, 0, 0}};
    data->curveMaterialWidth = 1;
    data->curveMaterialHeight = 1;
    GridCell cell{};
    cell.bytes[0] = cell.bytes[1] = cell.bytes[2] = 200;
    std::memcpy(cell.bytes + 4, "rim", 3);
    data->curveMaterials = {cell};
}

}  // namespace

void FillEngineFigures(const CarEngineParams &engine, EngineFigures *figures)
{
    EngineFigures &e = *figures;
    e.flags = EngineFlagFiguresMarker | EngineFlagVersionMarker;
    if (engine.turbo) {
        e.flags |= EngineFlagTurbo;
    }
    if (engine.secondV8Order) {
        e.flags |= EngineFlagSecondV8Order;
    }
    e.displacement = engine.displacement;
    e.cylinders = engine.cylinders;
    e.layout = engine.layout;
    e.boostReference = engine.maxBoost;
    // Figures 2..7: turbo lag factor, maxSpeed, peak speed, width and torque
    // factors, torque limit.
    e.figures[0] = engine.turboLagFactor;
    e.figures[1] = engine.maxSpeed;
    e.figures[2] = engine.peakSpeedFactor;
    e.figures[3] = engine.widthFactor;
    e.figures[4] = engine.torqueFactor;
    e.figures[5] = engine.torqueLimit;
}

int BuildCarDataFile(int car, CarDataFile *data)
{
    CarParams p;
    if (!BuildCarParams(car, &p)) {
        return 0;
    }
    CarDataFile &d = *data;
    d = CarDataFile{};
    d.flags = p.dataFlags;
    d.vehicleClass = p.vehicleClass;
    d.gearboxKind = p.gearboxKind;
    d.drivenAxles = p.drivenAxles;

    FillEngineFigures(p.engine, &d.engine);

    d.setups.assign(p.setups, p.setups + p.setupCount);
    d.colours.assign(p.colours, p.colours + p.colourCount);
    CarPartName part{};
    CopyString(part.name, p.partName, sizeof(part.name));
    part.mask = p.partMask;
    d.partNames = {part};

    std::memcpy(d.enginePosition, p.enginePosition, sizeof(d.enginePosition));
    std::memcpy(d.driverSeat, p.driverSeat, sizeof(d.driverSeat));
    std::memcpy(d.tankPosition, p.tankPosition, sizeof(d.tankPosition));
    std::memcpy(d.furtherMass, p.furtherMass, sizeof(d.furtherMass));
    // No spare wheel is carried (flag 0x4 clear): the record stays as the
    // format's default.
    d.tankSize = p.tankSize;

    CopyString(d.shortName, CarTable[car].code, sizeof(d.shortName));
    std::memcpy(d.setupRanges, p.setupRanges, sizeof(d.setupRanges));

    d.gearCount = static_cast<uint32_t>(p.gearCount);
    d.reverseRatio = p.reverseRatio;
    CopyString(d.animationName, p.animationName, sizeof(d.animationName));
    std::memcpy(d.materialColours, p.materialColours, sizeof(d.materialColours));
    CopyString(d.familyCode, CarTable[car].bodyCode, sizeof(d.familyCode));
    d.rodEnds.assign(p.rodEnds, p.rodEnds + p.rodEndCount);
    d.rodLinks.assign(p.rodLinks, p.rodLinks + p.rodLinkCount);
    for (const float(&wheel)[3] : p.wheels) {
        d.wheels.push_back({{wheel[0], wheel[1], wheel[2]}});
    }
    FillAxle(p.axles[0], &d.axles[0]);
    FillAxle(p.axles[1], &d.axles[1]);
    d.rimBytes[0] = p.rimRepeatCount;
    // The wheel object (one spoke and a sector of the cap) lives as long as
    // the program: the file is written after this returns.
    static Object3D wheelObjects[CarModelCount];
    static bool wheelObjectBuilt[CarModelCount];
    if (!wheelObjectBuilt[car]) {
        BuildWheelObject(p.axles[1].rimRadius, p.axles[1].rimWidth, RimRepeatCount(p.rimRepeatCount),
                         &wheelObjects[car]);
        wheelObjectBuilt[car] = true;
    }
    d.rimObject = &wheelObjects[car];
    d.writeRimObject = WriteObject3D;
    FillCurve(p.axles[1], &d);
    std::memcpy(d.aero, p.aero, sizeof(d.aero));
    d.modelVariant = static_cast<uint8_t>(DefaultDashType(car));
    d.dashboard = BuildDashboardBlock(car, p.vehicleClass, p.dataFlags);
    return 1;
}

namespace {

std::string CarDataPath(const std::filesystem::path &folder, int car)
{
    return (folder / (std::string(CarTable[car].code) + ".veh")).string();
}

// The brake torque of each built-in set-up held within the brake range of the
// car with that set-up in use (the range follows the car's weight, power and
// aerodynamics, so it is read from the loaded car): a built-in set-up is
// shown and used as it is stored. A torque outside the range would be pulled
// to its end whenever the set-up is put in use.
const char *HoldBrakeTorques(const std::filesystem::path &folder, int car, CarDataFile *data)
{
    std::ifstream file(CarDataPath(folder, car), std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t k = 0; k < data->setups.size(); ++k) {
        CarObject loaded;
        CarLoadArguments args;
        args.setupIndex = static_cast<int32_t>(k);
        if (LoadCarDataImage(&loaded, image.data(), image.size(), args) != 1) {
            return "a car data file could not be read back";
        }
        float lo = 0.0f;
        float hi = 0.0f;
        loaded.BrakeRange(&lo, &hi);
        float &torque = data->setups[k].setup.brakeTorque;
        torque = std::clamp(torque, lo, hi);
    }
    return nullptr;
}

}  // namespace

const char *WriteCarDataFiles(const char *runFolder)
{
    const std::filesystem::path folder = std::filesystem::path(runFolder) / "data" / "veh";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return "cannot create the data/veh folder";
    }
    BuildTrigTables();
    BuildTyreCurves();
    // The cars' aerodynamic surfaces sit where their bodies' markers are.
    const BodyObjectsInUse bodies(nullptr);
    for (int car = 0; car < CarModelCount; ++car) {
        CarDataFile data;
        BuildCarDataFile(car, &data);
        const std::string path = CarDataPath(folder, car);
        if (!SaveCarDataFile(path.c_str(), data)) {
            return "cannot write a car data file";
        }
        if (const char *failure = HoldBrakeTorques(folder, car, &data)) {
            return failure;
        }
        if (!SaveCarDataFile(path.c_str(), data)) {
            return "cannot write a car data file";
        }
    }
    return nullptr;
}

const char *WriteCarDataChecksumHeader(const char *headerPath)
{
    const std::filesystem::path header(headerPath);
    const std::string runFolder = header.string() + ".run";
    if (const char *failure = WriteCarDataFiles(runFolder.c_str())) {
        return failure;
    }
    const std::filesystem::path folder = std::filesystem::path(runFolder) / "data" / "veh";
    std::string text =
        "// Generated by kzv_datagen --car-data-checksums from the default data set; do not edit.\n"
        "#pragma once\n\n#include <cstdint>\n\n"
        "// Seed-0 checksums of the data files of cars";
    for (int car : CheckedCarDataCars) {
        text += ' ';
        text += CarTable[car].code;
    }
    text += ".\nconstexpr uint32_t ExpectedCarDataChecksums[3] = {";
    for (int i = 0; i < CheckedCarDataCount; ++i) {
        std::ifstream file(CarDataPath(folder, CheckedCarDataCars[i]), std::ios::binary);
        const std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (image.empty()) {
            return "a car data file could not be read back";
        }
        char word[16];
        std::snprintf(word, sizeof(word), "%s0x%08Xu", i > 0 ? ", " : "",
                      CarDataChecksum(image.data(), static_cast<int>(image.size()), 0));
        text += word;
    }
    text += "};\n";
    std::error_code error;
    std::filesystem::remove_all(runFolder, error);

    std::ifstream old(header, std::ios::binary);
    const std::string oldText((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (oldText == text) {
        return nullptr;
    }
    old.close();
    std::filesystem::create_directories(header.parent_path(), error);
    std::ofstream out(header, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return out ? nullptr : "cannot write the header";
}
