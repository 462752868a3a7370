/*
 * Composes Direct3D 8 vertex programs as vs.1.1 text, assembles them on first use and keeps them
 * in a table by kind and variant. GetVertexShaderProgram leads the way: for an empty slot it has
 * the text composed, a declaration built and the shader created, then selects the slot's value
 * through the cached setter. If assembling or creation fails, the slot holds a vertex format code,
 * which Direct3D 8 also accepts as a shader, so drawing continues through the fixed pipeline. A
 * slot does not record the fog state it was composed with, so a change of fog needs
 * ReleaseVertexShaders before the next selection.
 */
#include "render/vertex_shaders.h"

#include "platform/graphics_device.h"
#include "platform/vertex_program.h"
#include "platform/window.h"
#include "render/device_resources.h"
#include "render/geometry_batch.h"
#include "render/material.h"
#include "render/render_device.h"

#include <vector>

namespace {

// 0 means not built yet. Values from FirstShaderHandle up are shader objects of the device; lower
// ones are vertex format codes left by a failure.
uint32_t ShaderTable[ShaderTableKinds * ShaderTableVariants] = {};
uint32_t CurrentShader = 0xFFFFFFFFu;  // none known: the next selection reaches the device
int LastKind = -1;
int LastVariant = -1;
int Assembled = 0;

// --- Fragments ---

const char *LitFull(int variant)
{
    // Bit 0 alone is tested, so variants 2 and 3 light like 0 and 1 here. Lit from the normal, the
    // colour is (sun term * c6 + r0.x * c9 + c8) * v5. c8 is copied to r1 because a vs.1.1
    // instruction can read only one constant register, and the mad already reads c9.
    return (variant & 1) != 0 ? "mov oD0,v5\n"
                              : "dp3 r3.x,v3,c10\nmax r3.x,r3.x,c95\ndp3 r0.x,v3,c7\nmov r1,c8\n"
                                "mad r2.xyz,r0.x,c9,r1\nmad r4.xyz,r3.x,c6.xyz,r2.xyz\nmul oD0.xyz,r4.xyz,v5.xyz\n"
                                "mov oD0.w,v5.w\n";
}

// The sun's light alone. Untextured, the stages and the target clamp the
// shadowed sun plus the sky as one sum, as the one-pass light is clamped.
const char *LitSun(int variant)
{
    // v5 goes through r2 because a vs.1.1 instruction can read only one input register, so v5 and
    // v6 cannot meet in the sub.
    return (variant & 1) != 0 ? "mov r2,v5\nsub oD0.xyz, r2.xyz, v6.xyz\nmov oD0.w,v5.w\n"
                              : "dp3 r3.x,v3,c10\nmax r3.x,r3.x,c95\nmul r4.xyz,c6.xyz,r3.x\n"
                                "mul oD0.xyz,r4.xyz,v5.xyz\nmov oD0.w,v5.w\n";
}

// The sun's share of the light of a textured surface whose shadows darken
// it, with the sky light added in a later pass. Each pass's light is
// clamped at 1.0 before the texel multiplies it, so lit from the normals
// the share is the clamped sum of sun and sky less the clamped sky: the
// passes then add up to the one-pass colour where no shadow falls (a
// surface lit over 1.0 would otherwise come out brighter with shadows on
// than off), and a full shadow leaves the sky light alone. Pre-lit, the
// vertex's total less its sky part.
const char *SunShare(int variant)
{
    // With a white vertex, sun 0.7 and sky 0.5, the sum 1.2 is cut to 1.0 and the sky's 0.5 taken
    // off, leaving 0.5. The sky pass adds 0.5 and the total is 1.0, as in one pass; the bare sun
    // would have given 1.2.
    return (variant & 1) != 0 ? "mov r2,v5\nsub oD0.xyz, r2.xyz, v6.xyz\nmov oD0.w,v5.w\n"
                              : "dp3 r3.x,v3,c10\nmax r3.x,r3.x,c95\ndp3 r0.x,v3,c7\nmov r1,c8\n"
                                "mad r2.xyz,r0.x,c9,r1\nmad r4.xyz,r3.x,c6.xyz,r2.xyz\n"
                                "mul r4.xyz,r4.xyz,v5.xyz\nmin r4.xyz,r4.xyz,c92.xyz\n"
                                "mul r2.xyz,r2.xyz,v5.xyz\nmin r2.xyz,r2.xyz,c92.xyz\n"
                                "sub oD0.xyz,r4.xyz,r2.xyz\nmov oD0.w,v5.w\n";
}

const char *const Tex0 = "mov oT0,v8\n";
const char *const Tex1 = "mov oT1,v8\n";
// Clamps the projected coordinates between c16 and c17. The work is done in r5 because output
// registers cannot be read back.
const char *const TexProject = "m4x4 r5,v0,c12\nmax r5,r5,c16\nmin oT0,r5,c17\n";
// m4x4 reads four constants in a row: c80 to c83 here and c84 to c87 in the next one, so the two
// matrices must be loaded side by side.
const char *const Proj0 = "m4x4 oT0,v0,c80\n";
const char *const Proj1 = "m4x4 oT1,v0,c84\n";
const char *const White = "mov oD0,c92\n";
// With V the unit vector from the vertex to c30, r3 becomes V - 2(N.V)N: for N = (0,1,0) and V =
// (0.6,0.8,0) that is (0.6,-0.8,0). The matrix from c31 turns it into texture coordinates, and its
// z, held between c95.z and c92.z, scales the colour. Alpha keeps the c36.w of the first mov, as
// only xyz is written again.
const char *const ReflectFixed =
    "mov oD0, c36\nsub r8, c30, v0\nmov r8.w,c92.x\ndp3 r3.w, r8, r8\nrsq r3.w, r3.w\nmul r3, r8, r3.w\n"
    "mov r9, v3\ndp3 r4, r3, r9\nadd r4, r4, r4\nmul r9, r9, r4\nadd r3, r3, -r9\nmov r3.w,c92.x\n"
    "m4x4 r4,r3,c31\nmov oT0,r4\nmin r3.z,r4.z,c92.z\nmax r3.z,r3.z,c95.z\nmul oD0.xyz,c36.w,r3.z\n"
    "mov oT0.w, c92.x\n";
// Here the vector runs from c30 to the vertex and is scaled per axis by c35 before it is
// normalised; the colour is the vertex's own v5, untouched by the reflection.
const char *const ReflectVertex =
    "mov oD0,v5\nsub r8, v0, c30\nmul r8,r8,c35\nmov r8.w,c92.x\ndp3 r3.w, r8, r8\nrsq r3.w, r3.w\n"
    "mul r3, r8, r3.w\nmov r9, v3\ndp3 r4, r3, r9\nadd r4, r4, r4\nmul r9, r9, r4\nadd r3, r3, -r9\n"
    "mov r3.w,c92.x\nm4x4 oT0,r3,c31\nmov oT0.w, c92.x\n";

// Appends "%d" replaced by r to the text.
void AppendWithRegister(std::string &text, const char *pattern, int r)
{
    for (const char *p = pattern; *p != 0; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            // Yields one digit, so r has to be 0 to 9; the callers pass 0 or 1.
            text += static_cast<char>('0' + r);
            ++p;
        } else {
            text += *p;
        }
    }
}

// The hemisphere light into colour register r; appended to the text so far.
void Sky(std::string &text, int r, int variant, int fog)
{
    const char *const litPlain = "dp3 r0.x,v3,c7\nmov r1,c8\nmad r2.xyzw,r0.x,c9,r1\nmul oD%d.xyz,v5,r2\n";
    // Doubles by adding r2 to itself: with r0.x 0.5, c9 0.2 and c8 0.4 the light is 0.5, a vertex
    // colour of 0.6 makes it 0.3, and 0.6 is written. The product stays in r2 since oD could not
    // be read for the add.
    const char *const litDoubled = "dp3 r0.x,v3,c7\nmov r1,c8\nmad r2.xyzw,r0.x,c9,r1\nmul r2,v5,r2\nadd oD%d.xyz,r2,r2\n";
    if (!fog) {
        switch (variant) {
        case 1:
            AppendWithRegister(text, "mov oD%d,v6\n", r);
            return;
        case 3:
            AppendWithRegister(text, "add oD%d,v6,v6\n", r);
            return;
        case 2:
            AppendWithRegister(text, litDoubled, r);
            AppendWithRegister(text, "mov oD%d.w,c92.w\n", r);
            return;
        default:
            AppendWithRegister(text, litPlain, r);
            AppendWithRegister(text, "mov oD%d.w,c92.w\n", r);
            return;
        }
    }
    // With fog on, colour register 1 gets only its xyz and its w is left unwritten; register 0
    // still gets its alpha.
    switch (variant) {
    case 1:
        text += r == 0 ? "mov oD0,v6\n" : "mov oD1.xyz,v6\n";
        return;
    case 3:
        text += r == 0 ? "add oD0,v6,v6\n" : "add oD1.xyz,v6,v6\n";
        return;
    default:
        AppendWithRegister(text, variant == 2 ? litDoubled : litPlain, r);
        if (r == 0)
            AppendWithRegister(text, "\nmov oD%d.w,c92.w\n", r);
        return;
    }
}

// The same code can be named in one phase and unknown in the other, so the caller says whether it
// was assembling or creating.
const char *ErrorName(uint32_t code, bool creating)
{
    switch (code) {
    case DeviceOutOfMemory:
        return "E_OUTOFMEMORY";
    case DeviceInvalidCall:
        return "D3DERR_INVALIDCALL";
    case VertexProgramInvalidData:
        return creating ? "UNKNOWN ERROR" : "D3DXERR_INVALIDDATA";
    case 0x8876017Cu:
        return creating ? "D3DERR_OUTOFVIDEOMEMORY" : "UNKNOWN ERROR";
    default:
        return "UNKNOWN ERROR";
    }
}

}  // namespace

std::string ComposeVertexShaderSource(int kind, int variant, int fog)
{
    std::string text;
    // Returns a whole program of its own: here c80 to c83 transform the position and c84 is the
    // colour, while the other kinds use those constants for texture projection.
    if (kind == 14)
        return fog ? "vs.1.1\nm4x4 oPos,v0,c80\nmov oFog,c95.x\nmov oT0,c95\nmov oD0,c84\n"
                   : "vs.1.1\nm4x4 oPos,v0,c80\nmov oT0,c95\nmov oD0,c84\n";
    // The position passes through r0 because oPos cannot be read back for the fog. Fog is linear
    // in z: with c90.x -0.01 and c90.y 1.5, a z of 100 gives 0.5.
    text = fog ? "vs.1.1\nm4x4 r0,v0,c0\nmov oPos,r0\nmad oFog,r0.z,c90.x,c90.y\n" : "vs.1.1\nm4x4 oPos,v0,c0\n";
    // Each fragment writes its outputs before the next begins, so they can share the temporaries
    // r0 to r4. An unlisted kind gets the position, and fog if on, but no colour.
    switch (kind) {
    case 0:
        text += LitFull(variant);
        text += Tex0;
        break;
    case 1:
        text += LitSun(variant);
        Sky(text, 1, variant, fog);
        text += Proj0;
        break;
    case 2:
        text += LitSun(variant);
        Sky(text, 1, variant, fog);
        text += Proj0;
        text += Proj1;
        break;
    case 3:
        text += LitSun(variant);
        text += Proj0;
        text += Proj1;
        break;
    case 4:
        text += Proj0;
        text += Proj1;
        text += White;
        break;
    case 5:
        Sky(text, 0, variant, fog);
        break;
    case 6:
        // Leaves the sky light out, as kind 16 does; kind 7 writes that part with the same texture
        // coordinates.
        text += SunShare(variant);
        text += Tex0;
        text += Proj1;
        break;
    case 7:
        Sky(text, 0, variant, fog);
        text += Tex0;
        break;
    case 8:
        text += ReflectVertex;
        break;
    case 9:
        text += TexProject;
        text += LitSun(variant);
        break;
    case 10:
        text += TexProject;
        text += LitSun(variant);
        text += Proj1;
        break;
    case 11:
        text += ReflectFixed;
        Sky(text, 1, variant, fog);
        break;
    case 12:
        text += TexProject;
        text += LitSun(variant);
        text += Tex1;
        break;
    case 13:
        text += ReflectFixed;
        break;
    case 15:
        text += Proj0;
        text += White;
        break;
    case 16:
        text += SunShare(variant);
        text += Tex0;
        break;
    default:
        break;
    }
    return text;
}

uint32_t ShaderVertexKind(int kind, int preLit)
{
    return GetVertexKindForMaterial(preLit, kind == 8);
}

const uint32_t *BuildShaderDeclaration(uint32_t fvf)
{
    // One shared buffer: the next call overwrites it, so the pointer has to be used before then.
    // The longest list is 11 tokens.
    static uint32_t tokens[16];
    int n = 0;
    tokens[n++] = 0x20000000u;
    // The order of the tokens must follow the order of the fields in the vertex, since offsets in
    // the stream add up from them. The registers must match those the fragments read: v0 position,
    // v3 normal, v5 diffuse, v6 specular, v8 the first texture set.
    if ((fvf & FvfXyz) != 0)
        tokens[n++] = 0x40020000u;
    if ((fvf & FvfXyzRhw) != 0)
        tokens[n++] = 0x40030000u;
    if ((fvf & FvfNormal) != 0)
        tokens[n++] = 0x40020003u;
    if ((fvf & FvfDiffuse) != 0)
        tokens[n++] = 0x40040005u;
    if ((fvf & FvfSpecular) != 0)
        tokens[n++] = 0x40040006u;
    uint32_t sets = (fvf & FvfTexCountMask) >> FvfTexCountShift;
    if (sets > 4)
        sets = 4;
    for (uint32_t i = 0; i < sets; ++i)
        tokens[n++] = 0x40010008u + i;
    tokens[n] = 0xFFFFFFFFu;
    return tokens;
}

uint32_t CreateVertexShaderFromSource(const char *source, const uint32_t *declaration, uint32_t vertexKind)
{
    const uint32_t fallback = GetFvfForVertexKind(vertexKind);
    std::vector<uint32_t> code;
    const uint32_t assembled = AssembleVertexProgram(source, &code);
    // Counts attempts, so a program that fails to assemble is included.
    ++Assembled;
    if (assembled != 0) {
        PlatformMessageBox("Could not compile vertex shader", ErrorName(assembled, false), PlatformBoxError);
        return fallback;
    }
    GraphicsDevice *device = RenderDevice.Device;
    uint32_t handle = 0;
    const uint32_t created = device != nullptr ? device->CreateVertexShader(declaration, code.data(), &handle)
                                               : DeviceInvalidCall;
    // A handle of 0 counts as a failure too, because 0 in the table would mean a slot not built
    // yet.
    if (created != DeviceOk || handle == 0) {
        PlatformMessageBox("Could not create vertex shader", ErrorName(created, true), PlatformBoxError);
        return fallback;
    }
    return handle;
}

uint32_t GetVertexShaderProgram(int kind, int preLit, int doubled, int unused)
{
    (void)unused;
    // An unknown kind is drawn as kind 0, and LastKind then reports 0.
    if (kind < 0 || kind >= ShaderTableKinds)
        kind = 0;
    // Pre-lit adds 1 and doubled adds 2, so both together give variant 3.
    const int variant = (preLit ? 1 : 0) + (doubled ? 2 : 0);
    LastKind = kind;
    LastVariant = variant;
    uint32_t &entry = ShaderTable[kind * ShaderTableVariants + variant];
    // A fallback format code is not 0 either, so a program that failed is not built again, nor its
    // message shown again, until the table is released.
    if (entry == 0) {
        const std::string source = ComposeVertexShaderSource(kind, variant, RenderDevice.FogEnabled);
        // The declaration and the fallback format both come from this one vertex kind, so either
        // way the device reads the same vertex layout.
        const uint32_t vertexKind = ShaderVertexKind(kind, preLit);
        entry = CreateVertexShaderFromSource(source.c_str(), BuildShaderDeclaration(GetFvfForVertexKind(vertexKind)),
                                             vertexKind);
    }
    SetVertexShaderCached(entry);
    return entry;
}

uint32_t ShaderTableEntry(int kind, int variant)
{
    // 0 also comes back for a slot not built yet; asking does not build it.
    if (kind < 0 || kind >= ShaderTableKinds || variant < 0 || variant >= ShaderTableVariants)
        return 0;
    return ShaderTable[kind * ShaderTableVariants + variant];
}

int LastShaderKind()
{
    return LastKind;
}

int LastShaderVariant()
{
    return LastVariant;
}

int ShaderAssembleCount()
{
    return Assembled;
}

// --- The device's current shader -------------------------------------------------------------

void ReleaseVertexShaders()
{
    for (uint32_t &entry : ShaderTable) {
        // Format codes are not device objects and must not be deleted, but their slots are cleared
        // as well, so a failed program gets another try.
        if (entry >= FirstShaderHandle && RenderDevice.Device != nullptr)
            RenderDevice.Device->DeleteVertexShader(entry);
        entry = 0;
    }
    ClearCurrentMaterial();
}

// Needed once the device's shader may have changed without SetVertexShaderCached; otherwise
// selecting the remembered value again would be skipped.
void ForgetVertexShader()
{
    CurrentShader = 0xFFFFFFFFu;
    ClearCurrentMaterial();
}

void SetVertexShaderCached(uint32_t handleOrFvf)
{
    if (handleOrFvf == CurrentShader)
        return;
    CurrentShader = handleOrFvf;
    if (RenderDevice.Device != nullptr)
        RenderDevice.Device->SetVertexShader(handleOrFvf);
}
