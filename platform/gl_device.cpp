/*
 * Implements the GraphicsDevice interface on OpenGL by turning fixed-function state, FVF vertex
 * layouts and small vertex programs into generated GLSL. Many setters only record state in the one
 * GlDevice object; a draw gathers what matters into a ProgramKey, finds or builds the program for
 * it, then sends the pipeline states, uniforms and inputs that differ. Shadow records remember
 * what the context holds, so code that changes OpenGL state must update or forget them. Textures,
 * surfaces and buffers live in slots, with 0 meaning none. Start comes first, then Create; Reset
 * rebuilds the back buffer and default states.
 */
#include "platform/gl_device.h"

#include "platform/device_slots.h"
#include "platform/dxt_codec.h"
#include "platform/gl_context.h"
#include "platform/vertex_program.h"
#include "platform/window.h"

// The header declares functions such as glGenVertexArrays and glClipControl only when this is
// defined before it is included. They are then called as plain linked functions, with no pointers
// to look up.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Deletes the slot's GL object and empties the slot. Without a context the
// object went with the context that held it.
template <typename Slot>
void DeleteSlot(Slot *slot, void (*deleteObjects)(GLsizei, const GLuint *))
{
    // OpenGL calls need a current context, so without one only the record is cleared. Either way
    // the slot ends up default-built with id 0, and the same name cannot be deleted twice through
    // it.
    if (PlatformHasGlContext()) {
        deleteObjects(1, &slot->id);
    }
    *slot = Slot{};
}

// Create refuses a context older than this. The generated shaders are written as GLSL 3.30, which
// goes with OpenGL 3.3, and sampler objects became core in that version too.
constexpr int RequiredGlMajor = 3;
constexpr int RequiredGlMinor = 3;
// Only the first two texture stages reach the generated programs; states of later ones are stored
// and can be read back, but no draw looks at them. The fragment source declares just uTex0 and
// uTex1 and Program sets two sampler units, so raising this value alone is not enough.
constexpr int UsedStages = 2;
// One second in nanoseconds, the longest LockSurface waits on a fence before it goes on to read
// the pixels.
constexpr uint64_t FenceWaitNs = 1000000000ull;
// Block-compressed textures of at most this many texels are held unpacked:
// the software renderer samples unpacked texels several times faster, and
// the small textures (the track's) are the ones drawn over most pixels.
constexpr int MostUnpackedTexels = 256 * 256;

// Attribute slots of the generated programs.
constexpr GLuint AttribPosition = 0;
// These numbers must match the layout(location = ...) text in VertexSource and
// TranslateVertexProgram. No program is asked for its attribute locations, so a mismatch would
// feed the wrong vertex field without any error.
constexpr GLuint AttribNormal = 1;
constexpr GLuint AttribDiffuse = 2;
constexpr GLuint AttribSpecular = 3;
constexpr GLuint AttribTex0 = 4;
constexpr GLuint AttribTex1 = 5;

// Walks the context's list and compares whole names, so a name that is only the beginning of
// another does not match. It needs a current context of 3.0 or later for glGetStringi, which
// Create has made sure of before the first call.
bool HasExtension(const char *name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const char *ext = reinterpret_cast<const char *>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (ext != nullptr && std::strcmp(ext, name) == 0) {
            return true;
        }
    }
    return false;
}

// Layouts without a counterpart become RenderFormatUnknown, which is not among the formats
// CheckDisplayFormat accepts, so a caller can list such a mode but not choose its format.
uint32_t FormatFromPlatform(PlatformPixelFormat format)
{
    switch (format) {
    case PlatformPixelRgb565:
        return RenderFormatR5G6B5;
    case PlatformPixelRgb555:
        return RenderFormatX1R5G5B5;
    case PlatformPixelXrgb8888:
        return RenderFormatX8R8G8B8;
    case PlatformPixelArgb8888:
        return RenderFormatA8R8G8B8;
    default:
        return RenderFormatUnknown;
    }
}

// Negative sizes and rates are raised to 0 before the cast, as -1 would otherwise turn into
// 4294967295.
DeviceDisplayMode ModeFromPlatform(const PlatformDisplayMode &mode)
{
    return {static_cast<uint32_t>(std::max(mode.width, 0)), static_cast<uint32_t>(std::max(mode.height, 0)),
            static_cast<uint32_t>(std::max(mode.refreshRate, 0)), FormatFromPlatform(mode.format)};
}

// How a texture format is kept and uploaded.
struct GlFormat {
    // The first three values go to glTexImage2D, and format and type also to the transfers in both
    // directions. Compressed formats leave format and type at 0, since the compressed calls take
    // only the internal format.
    GLenum internal;
    GLenum format;
    GLenum type;
    bool compressed;
    bool opaque;     // alpha reads as 1
    bool luminance;  // red repeated into green and blue
};

// Describes how a device format is stored and transferred, or answers false for one that textures
// cannot have, which is how CreateTexture turns it down. The packed _REV types read each texel as
// one integer with alpha in the top bits, so a locked A8R8G8B8 texel 0x80FF0000 uploads as
// half-transparent red whatever the machine's byte order.
bool GlFormatOf(uint32_t format, GlFormat *out)
{
    switch (format) {
    case RenderFormatA8R8G8B8:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, false, false};
        return true;
    // Stored like the format with alpha. CreateTexture makes alpha sample as 1 through the
    // swizzle, so whatever the unused byte holds does not show in a draw.
    case RenderFormatX8R8G8B8:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, true, false};
        return true;
    case RenderFormatR5G6B5:
        *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, true, false};
        return true;
    case RenderFormatX1R5G5B5:
        *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, true, false};
        return true;
    case RenderFormatA1R5G5B5:
        *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false, false};
        return true;
    case RenderFormatA4R4G4B4:
        *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false, false};
        return true;
    // The red channel carries the grey value. The luminance flag makes CreateTexture route red to
    // green and blue too, so a texel of 200 samples as 200 / 255 in all three colours, with alpha
    // 1.
    case RenderFormatL8:
        *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, true, true};
        return true;
    // The RGBA variant of DXT1 is used, so texels that a block marks as transparent stay
    // transparent and are not forced to black with full alpha.
    case RenderFormatDxt1:
        *out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, false, false};
        return true;
    case RenderFormatDxt3:
        *out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, false, false};
        return true;
    default:
        return false;
    }
}

// An unlisted value falls back to GL_ONE, so glBlendFunc gets a valid factor whatever the render
// state holds.
GLenum BlendFactor(uint32_t value)
{
    switch (value) {
    case BlendZero:
        return GL_ZERO;
    case BlendOne:
        return GL_ONE;
    case BlendSrcColor:
        return GL_SRC_COLOR;
    case BlendInvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case BlendSrcAlpha:
        return GL_SRC_ALPHA;
    case BlendInvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BlendDestAlpha:
        return GL_DST_ALPHA;
    case BlendInvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case BlendDestColor:
        return GL_DST_COLOR;
    case BlendInvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return GL_ONE;
    }
}

// Serves the depth test; a value outside the list lets everything pass, like an explicit always.
// The alpha test does not come through here, as its comparison is written into the fragment
// source.
GLenum CompareFunc(uint32_t value)
{
    switch (value) {
    case CmpNever:
        return GL_NEVER;
    case CmpLess:
        return GL_LESS;
    case CmpEqual:
        return GL_EQUAL;
    case CmpLessEqual:
        return GL_LEQUAL;
    case CmpGreater:
        return GL_GREATER;
    case CmpNotEqual:
        return GL_NOTEQUAL;
    case CmpGreaterEqual:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// Unlisted modes repeat. Clamping stops at the centre of the edge texel, so the border colour
// shows only with the border mode.
GLint AddressMode(uint32_t value)
{
    switch (value) {
    case TaddressMirror:
        return GL_MIRRORED_REPEAT;
    case TaddressClamp:
        return GL_CLAMP_TO_EDGE;
    case TaddressBorder:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// --- Generated programs ----------------------------------------------------------------

// What a program depends on.
struct ProgramKey {
    // Either an FVF code without its normal bit or, from FirstShaderHandle up, the handle of a
    // vertex shader. Because the handle is part of the key, programs built from it must go when
    // that shader is deleted.
    uint32_t fvf;
    uint32_t stage[UsedStages][7];  // colour op, args 1 and 2, alpha op, args 1 and 2, coordinate set
    uint32_t textured;              // bit per stage
    uint32_t specular;
    uint32_t alphaFunc;             // 0: no alpha test
    uint32_t fog;
    uint32_t fogFactor;             // 1: the vertex program hands over the fog factor itself
    // Orders keys by their raw bytes. This works because each member is a uint32_t, which leaves
    // no padding with stray values; a member of another size could make equal keys compare as
    // different. The order itself has no meaning beyond serving the map.
    bool operator<(const ProgramKey &other) const { return std::memcmp(this, &other, sizeof(*this)) < 0; }
};

// A linked program with its uniform locations and a copy of the values it last received. OpenGL
// keeps uniform values per program object, so the copies are kept per program too and stay valid
// while others are in use. An id of 0 marks a combination that could not be built, and a location
// of -1 a uniform that the linker dropped or the source never had.
struct Program {
    GLuint id = 0;
    GLint world = -1;
    GLint view = -1;
    GLint projection = -1;
    GLint viewport = -1;
    GLint alphaRef = -1;
    GLint fogRange = -1;
    GLint fogColour = -1;
    GLint factor = -1;
    GLint tex[UsedStages] = {-1, -1};
    GLint constants = -1;           // the vertex program's register array
    int constantCount = 0;          // registers the linked program keeps (the compiler drops unread ones)
    float sent[96][4] = {};         // constants as last uploaded to this program
    bool sentAny = false;
    // The other uniforms as last uploaded (valid once uniformsSent).
    bool uniformsSent = false;
    float sentTransforms[3][16] = {};
    float sentViewport[4] = {};
    uint32_t sentAlphaRef = 0;
    // The fog range, the fog colour and the factor are kept as raw render state values and not as
    // floats, so a change is found by a plain integer comparison before any conversion.
    uint32_t sentFogStart = 0;
    uint32_t sentFogEnd = 0;
    uint32_t sentFogColour = 0;
    uint32_t sentFactor = 0;
};

// The fixed-function state as it stands in the context, so that each value
// reaches OpenGL only when it changes.
struct GlPipelineShadow {
    bool known = false;  // false: nothing is known, everything is sent
    bool depthTest = false;
    GLenum depthFunc = 0;
    bool depthMask = false;
    bool blend = false;
    GLenum srcBlend = 0;
    GLenum destBlend = 0;
    bool cull = false;
    GLenum cullFace = 0;
    // One bit per channel: red 1, green 2, blue 4, alpha 8, so 15 is all of them. Clears raise it
    // to 15 and mark the pipeline dirty, and the next draw puts the wanted mask back.
    uint32_t colourMask = 0;
    bool stencil = false;
};

// The parameters a stage's sampler object holds, so that each reaches
// OpenGL only when it changes (a border colour sent again makes the
// driver take up its sampler state anew at the next draw).
struct GlSamplerShadow {
    bool known = false;
    GLint wrapS = 0;
    GLint wrapT = 0;
    uint32_t border = 0;
    GLint magFilter = 0;
    GLint minFilter = 0;
    uint32_t lodBias = 0;  // float bits
    float anisotropy = 0.0f;
};

// The stage states a sampler object is made from.
bool IsSamplerState(uint32_t type)
{
    // A state that ApplySampler reads has to be listed here. Otherwise a change to it would not
    // reach the sampler object until some other state marked the stage dirty.
    return type == TssAddressU || type == TssAddressV || type == TssBorderColor || type == TssMagFilter ||
           type == TssMinFilter || type == TssMipFilter || type == TssMipMapLodBias || type == TssMaxAnisotropy;
}

// What the vertex array object was last set up for.
struct GlAttribShadow {
    bool known = false;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    uint32_t layout = 0;
    int stride = 0;
    bool programmed = false;
};

// A vertex program of the render layer and its GLSL text.
struct VertexShaderRecord {
    bool alive = false;
    uint32_t layoutFvf = 0;  // the vertex layout its declaration names
    // Translated once at creation but compiled later, per ProgramKey, because the same vertex text
    // is linked with different fragment sources as the stage states change.
    std::string source;
};

// The vertex layout of a declaration (the FVF whose fields it lists).
uint32_t DeclarationFvf(const uint32_t *declaration)
{
    // Reads tokens up to 0xFFFFFFFF, or 32 entries at most, so a list without its end mark is not
    // followed forever. Known tokens set their FVF bit, coordinate tokens are counted and others
    // are skipped. For example 0x40020000, 0x40040005, 0x40010008 gives FvfXyz | FvfDiffuse with
    // one coordinate set.
    uint32_t fvf = 0;
    uint32_t sets = 0;
    for (int i = 0; i < 32 && declaration[i] != 0xFFFFFFFFu; ++i) {
        const uint32_t token = declaration[i];
        switch (token) {
        case 0x40020000u:
            fvf |= FvfXyz;
            break;
        case 0x40030000u:
            fvf |= FvfXyzRhw;
            break;
        case 0x40020003u:
            fvf |= FvfNormal;
            break;
        case 0x40040005u:
            fvf |= FvfDiffuse;
            break;
        case 0x40040006u:
            fvf |= FvfSpecular;
            break;
        default:
            // Which of the four tokens it was does not matter, only how many there are.
            // SetUpAttributes reads each set as two floats and feeds at most two of them to the
            // program.
            if (token >= 0x40010008u && token <= 0x4001000Bu) {
                ++sets;
            }
            break;
        }
    }
    // An FVF code holds the number of coordinate sets in a bit field, so the count is shifted into
    // place, while the other vertex fields have a bit each.
    return fvf | (sets << FvfTexCountShift);
}

// Writes one source operand as a parenthesised GLSL expression, for instance (-uC[4].xyzw) for
// negated constant 4 or (r1.xxxx) for a repeated component. The parentheses keep the minus sign
// and the swizzle with their operand wherever the caller places it, and the result has four
// components in all cases.
std::string SourceText(uint32_t word)
{
    static const char components[] = "xyzw";
    std::string name;
    const uint32_t index = VpRegIndex(word);
    switch (VpRegFile(word)) {
    case VpTemp:
        name = "r" + std::to_string(index);
        break;
    case VpInput:
        // Input registers 0, 3, 5 and 6 are position, normal, diffuse and specular; any other
        // number reads the first coordinate set. The inputs declared in TranslateVertexProgram
        // must cover these five names.
        name = index == 0 ? "aPos" : index == 3 ? "aNormal" : index == 5 ? "aDiffuse" : index == 6 ? "aSpecular"
                                                                                                  : "aTex0";
        break;
    default:
        // A register that is neither a temporary nor an input is taken as a constant, an element
        // of the array that SendUniforms fills from constants_.
        name = "uC[" + std::to_string(index) + "]";
        break;
    }
    std::string swizzle = ".";
    for (int c = 0; c < 4; ++c) {
        swizzle += components[VpRegSwizzle(word, c)];
    }
    return std::string(VpRegNegated(word) ? "(-" : "(") + name + swizzle + ")";
}

// Names the variable an instruction writes. The outputs are local variables of main, which copies
// them to the real shader outputs at its end, so a program may write one in several steps. Colours
// and coordinates are declared for indices 0 and 1 only.
std::string DestName(uint32_t word)
{
    const uint32_t index = VpRegIndex(word);
    switch (VpRegFile(word)) {
    case VpTemp:
        return "r" + std::to_string(index);
    case VpPosition:
        return "oPos";
    case VpFog:
        return "oFog";
    case VpColour:
        return "oD" + std::to_string(index);
    default:
        return "oT" + std::to_string(index);
    }
}

// The GLSL of an instruction list: registers as vec4 variables, constants
// as a uniform array, the outputs clamped and handed to the stage program.
std::string TranslateVertexProgram(const uint32_t *code)
{
    // The names declared here are shared with SourceText, the locations with the attribute
    // constants, and the outputs with FragmentSource. The inputs are vec4 although the buffer may
    // hold fewer components: OpenGL fills the missing ones from (0, 0, 0, 1), so a two-float
    // coordinate arrives as (u, v, 0, 1).
    std::string s = "#version 330 core\n";
    s += "layout(location = 0) in vec4 aPos;\nlayout(location = 1) in vec4 aNormal;\n";
    s += "layout(location = 2) in vec4 aDiffuse;\nlayout(location = 3) in vec4 aSpecular;\n";
    s += "layout(location = 4) in vec4 aTex0;\n";
    s += "uniform vec4 uC[96];\n";
    s += "out vec4 vDiffuse;\nout vec4 vSpecular;\nout vec2 vTex0;\nout vec2 vTex1;\nout float vEyeDepth;\n";
    // Reciprocal square root of the magnitude, bounded for tiny inputs so that zero gives no
    // infinity. Below 1e-36 the answer is 1e18, which is just 1 / sqrt(1e-36), so the function has
    // no jump there. An input of -4 gives 0.5.
    s += "float rsqOf(float x) { float a = abs(x); return a < 1e-36 ? 1e18 : inversesqrt(a); }\n";
    s += "void main() {\n";
    // GLSL leaves an uninitialised variable undefined, so each temporary starts at zero. The
    // outputs below get defaults for programs that do not write them: opaque white diffuse, no
    // specular, and a fog factor of 1, which means no fog.
    for (int r = 0; r < VertexProgramTemps; ++r) {
        s += "  vec4 r" + std::to_string(r) + " = vec4(0.0);\n";
    }
    s += "  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n  vec4 oD0 = vec4(1.0);\n  vec4 oD1 = vec4(0.0);\n";
    s += "  vec4 oT0 = vec4(0.0, 0.0, 0.0, 1.0);\n  vec4 oT1 = vec4(0.0, 0.0, 0.0, 1.0);\n  vec4 oFog = vec4(1.0);\n";
    static const char components[] = "xyzw";
    // Word 0 is skipped. Each instruction after it is an opcode, a destination word and its source
    // words, and the list must end with VertexProgramEnd, as this loop has no other limit.
    for (int at = 1; code[at] != VertexProgramEnd;) {
        const uint32_t op = code[at];
        const int sources = VertexProgramSourceCount(op);
        // Without an operand count the length of the instruction is unknown, so the translation
        // stops. The text still closes properly, because the epilogue is added after the loop.
        if (sources == 0) {
            break;
        }
        const uint32_t dest = code[at + 1];
        const std::string a = SourceText(code[at + 2]);
        const std::string b = sources > 1 ? SourceText(code[at + 3]) : "";
        const std::string c = sources > 2 ? SourceText(code[at + 4]) : "";
        std::string value;
        switch (op) {
        case VpMov:
            value = a;
            break;
        case VpAdd:
            value = a + " + " + b;
            break;
        case VpSub:
            value = a + " - " + b;
            break;
        case VpMul:
            value = a + " * " + b;
            break;
        case VpMad:
            value = a + " * " + b + " + " + c;
            break;
        case VpMin:
            value = "min(" + a + ", " + b + ")";
            break;
        case VpMax:
            value = "max(" + a + ", " + b + ")";
            break;
        case VpRsq:
            // Here and in the dot product, one scalar is spread over four components so that the
            // write mask applied below can pick any of them.
            value = "vec4(rsqOf(" + a + ".x))";
            break;
        case VpDp3:
            value = "vec4(dot(" + a + ".xyz, " + b + ".xyz))";
            break;
        case VpM4x4: {
            value = "vec4(";
            const uint32_t matrix = code[at + 3];
            // The operand names the first of four consecutive registers, one per matrix row:
            // starting at constant 4, the dot products read 4, 5, 6 and 7. Only bits 16 to 27 are
            // replaced by the new number, so the other fields of the operand word hold for each
            // row.
            for (int row = 0; row < 4; ++row) {
                const uint32_t reg = (matrix & 0xF000FFFFu) | ((VpRegIndex(matrix) + static_cast<uint32_t>(row)) << 16);
                value += (row ? ", dot(" : "dot(") + a + ", " + SourceText(reg) + ")";
            }
            value += ")";
            break;
        }
        default:
            break;
        }
        std::string mask;
        // Turns the mask bits into component letters that go on both sides of the assignment: mask
        // 5 gives r0.xz = (...).xz. The right side is evaluated whole before anything is written,
        // so an instruction may read the register it writes.
        for (int comp = 0; comp < 4; ++comp) {
            if ((VpRegMask(dest) >> comp) & 1u) {
                mask += components[comp];
            }
        }
        s += "  " + DestName(dest) + "." + mask + " = (" + value + ")." + mask + ";\n";
        // One word for the opcode, one for the destination and one per source, so an instruction
        // with three sources moves on by 5.
        at += 2 + sources;
    }
    // The position needs no depth rescaling, since ApplyClipOrigin sets the zero-to-one
    // convention. vEyeDepth carries the fog factor for these programs and not a depth;
    // key.fogFactor tells FragmentSource so.
    s += "  gl_Position = oPos;\n  vDiffuse = clamp(oD0, 0.0, 1.0);\n  vSpecular = clamp(oD1, 0.0, 1.0);\n";
    s += "  vTex0 = oT0.xy;\n  vTex1 = oT1.xy;\n  vEyeDepth = clamp(oFog.x, 0.0, 1.0);\n}\n";
    return s;
}

// Names the GLSL variable that a stage argument reads. Only the low four bits choose it, and an
// unlisted source reads as the current colour. The names t0 and t1 exist only once FragmentSource
// has written the stage's texture line, which it does before using this text.
std::string ArgText(uint32_t arg, int stage)
{
    switch (arg & 0xF) {
    case TaDiffuse:
        return "vDiffuse";
    case TaCurrent:
        return "cur";
    case TaTexture:
        return "t" + std::to_string(stage);
    case TaTFactor:
        return "uFactor";
    case TaSpecular:
        return "vSpecular";
    default:
        return "cur";
    }
}

// Builds one operation for either the colour or the alpha half, picked by the swizzle. Results
// that can pass 1 are limited at once, because the next stage would otherwise work with the
// excess: modulate2x of 0.8 and 0.75 would be 1.2 and gives 1.0. An operation not listed passes
// the current value through.
std::string OpText(uint32_t op, const std::string &a1, const std::string &a2, const char *swizzle)
{
    const std::string x = "(" + a1 + ")" + swizzle;
    const std::string y = "(" + a2 + ")" + swizzle;
    switch (op) {
    case TopSelectArg1:
        return x;
    case TopSelectArg2:
        return y;
    case TopModulate:
        return x + " * " + y;
    case TopModulate2x:
        return "min(" + x + " * " + y + " * 2.0, 1.0)";
    case TopModulate4x:
        return "min(" + x + " * " + y + " * 4.0, 1.0)";
    case TopAdd:
        return "min(" + x + " + " + y + ", 1.0)";
    default:
        return std::string("cur") + swizzle;
    }
}

// Writes the vertex shader for drawing by FVF code. Colours and coordinates pass through
// untouched, and only the way the position is computed depends on the key. Inputs that the buffer
// lacks are declared all the same, as SetUpAttributes supplies constants for them.
std::string VertexSource(const ProgramKey &key)
{
    const bool pretransformed = (key.fvf & FvfXyzRhw) != 0;
    std::string s = "#version 330 core\n";
    s += "layout(location = 0) in vec4 aPos;\n";
    s += "layout(location = 2) in vec4 aDiffuse;\n";
    s += "layout(location = 3) in vec4 aSpecular;\n";
    s += "layout(location = 4) in vec2 aTex0;\n";
    s += "layout(location = 5) in vec2 aTex1;\n";
    s += "uniform mat4 uWorld;\nuniform mat4 uView;\nuniform mat4 uProjection;\nuniform vec4 uViewport;\n";
    s += "out vec4 vDiffuse;\nout vec4 vSpecular;\nout vec2 vTex0;\nout vec2 vTex1;\nout float vEyeDepth;\n";
    s += "void main() {\n";
    s += "  vDiffuse = aDiffuse;\n  vSpecular = aSpecular;\n  vTex0 = aTex0;\n  vTex1 = aTex1;\n";
    if (pretransformed) {
        // Pixels with centres on integers; rows from the top.
        s += "  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n";
        // Maps pixel positions to clip space so that a whole number lands on a pixel's centre. In
        // a viewport 640 wide starting at 0, x = 0 becomes 0.5 / 640 * 2 - 1 = -0.9984375, which
        // the viewport transform turns back into 0.5.
        s += "  float x = (aPos.x + 0.5 - uViewport.x) / uViewport.z * 2.0 - 1.0;\n";
        s += "  float y = 1.0 - (aPos.y + 0.5 - uViewport.y) / uViewport.w * 2.0;\n";
        // OpenGL divides by w afterwards, so each term is multiplied by it first. Handing over the
        // real w, the inverse of the reciprocal given in the vertex, keeps texture coordinates
        // correct in perspective; a reciprocal of 0 was replaced by a w of 1 above.
        s += "  gl_Position = vec4(x * w, y * w, aPos.z * w, w);\n";
        s += "  vEyeDepth = 0.0;\n";
    } else {
        // Row vectors: p x World x View x Projection.
        s += "  vec4 eye = uView * (uWorld * vec4(aPos.xyz, 1.0));\n";
        // Fog is measured along the view's z, so the depth is taken before the projection changes
        // it.
        s += "  vEyeDepth = eye.z;\n";
        s += "  gl_Position = uProjection * eye;\n";
    }
    s += "}\n";
    return s;
}

// Writes the stages as straight-line code: cur starts as the diffuse colour, each enabled stage
// replaces it, then come specular, the alpha test and fog, in that order. The choices are settled
// by the key while the text is built, so the shader itself branches on nothing but the alpha test.
std::string FragmentSource(const ProgramKey &key)
{
    std::string s = "#version 330 core\n";
    s += "in vec4 vDiffuse;\nin vec4 vSpecular;\nin vec2 vTex0;\nin vec2 vTex1;\nin float vEyeDepth;\n";
    s += "uniform sampler2D uTex0;\nuniform sampler2D uTex1;\nuniform float uAlphaRef;\n";
    s += "uniform vec2 uFogRange;\nuniform vec3 uFogColour;\nuniform vec4 uFactor;\n";
    s += "out vec4 fragColour;\n";
    s += "void main() {\n  vec4 cur = vDiffuse;\n";
    for (int stage = 0; stage < UsedStages; ++stage) {
        const uint32_t *st = key.stage[stage];
        // A disabled stage ends the chain; a later stage is not written even when it is set up.
        if (st[0] == TopDisable) {
            break;
        }
        const std::string t = "t" + std::to_string(stage);
        const std::string coords = st[6] == 1 ? "vTex1" : "vTex0";
        // With no texture bound the stage reads opaque white, so a modulate with it leaves the
        // other argument as it was.
        if (key.textured & (1u << stage)) {
            s += "  vec4 " + t + " = texture(uTex" + std::to_string(stage) + ", " + coords + ");\n";
        } else {
            s += "  vec4 " + t + " = vec4(1.0);\n";
        }
        // Colour and alpha must both see cur as it was before this stage. Each goes to a variable
        // of its own, and cur is replaced once, after both are known.
        s += "  vec3 c" + std::to_string(stage) + " = " +
             OpText(st[0], ArgText(st[1], stage), ArgText(st[2], stage), ".rgb") + ";\n";
        if (st[3] != TopDisable) {
            s += "  float a" + std::to_string(stage) + " = " +
                 OpText(st[3], ArgText(st[4], stage), ArgText(st[5], stage), ".a") + ";\n";
        } else {
            s += "  float a" + std::to_string(stage) + " = cur.a;\n";
        }
        s += "  cur = vec4(c" + std::to_string(stage) + ", a" + std::to_string(stage) + ");\n";
    }
    if (key.specular) {
        s += "  cur.rgb = min(cur.rgb + vSpecular.rgb, 1.0);\n";
    }
    if (key.alphaFunc != 0) {
        // Alpha is rounded to whole steps of 255 so that it compares exactly with the integer
        // reference: 0.5 becomes floor(128.0) = 128. Without the rounding an equality test would
        // fail on the smallest interpolation error.
        s += "  float alpha = floor(cur.a * 255.0 + 0.5);\n";
        const char *passes = "true";
        switch (key.alphaFunc) {
        case CmpNever:
            passes = "false";
            break;
        case CmpLess:
            passes = "alpha < uAlphaRef";
            break;
        case CmpEqual:
            passes = "alpha == uAlphaRef";
            break;
        case CmpLessEqual:
            passes = "alpha <= uAlphaRef";
            break;
        case CmpGreater:
            passes = "alpha > uAlphaRef";
            break;
        case CmpNotEqual:
            passes = "alpha != uAlphaRef";
            break;
        case CmpGreaterEqual:
            passes = "alpha >= uAlphaRef";
            break;
        default:
            break;
        }
        s += std::string("  if (!(") + passes + ")) discard;\n";
    }
    // A vertex program hands over a finished factor, where 1 keeps the pixel's colour and 0 gives
    // pure fog. Alpha is left out of the mix in both branches, so fog does not alter blending.
    if (key.fog && key.fogFactor) {
        s += "  float f = vEyeDepth;\n";
        s += "  cur.rgb = mix(uFogColour, cur.rgb, f);\n";
    } else if (key.fog) {
        // With a range of 100 to 300, a depth of 150 gives (300 - 150) / 200 = 0.75, so a quarter
        // of the colour comes from the fog. The clamp holds the factor at 1 before the start and
        // at 0 beyond the end.
        s += "  float f = clamp((uFogRange.y - vEyeDepth) / (uFogRange.y - uFogRange.x), 0.0, 1.0);\n";
        s += "  cur.rgb = mix(uFogColour, cur.rgb, f);\n";
    }
    s += "  fragColour = cur;\n}\n";
    return s;
}

// Returns the shader's name, or 0 after writing the log and the full source to stderr. A shader
// that failed is deleted here, so the caller owns only a nonzero result.
GLuint CompileShader(GLenum kind, const std::string &source)
{
    const GLuint shader = glCreateShader(kind);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "shader: %s\n%s\n", log, text);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// --- The device -------------------------------------------------------------------------

std::vector<DeviceDisplayMode> DisplayModes(int adapter);

// Holds the whole device: recorded state, resource slots, the program cache and the shadows of
// what OpenGL was last told. The file has a single instance with the lifetime of the program, so
// Create and Release mark the device's life, not construction, and members must be put back to a
// usable start by those two.
class GlDevice final : public GraphicsDevice {
public:
    bool Start() override;
    void Stop() override;
    int AdapterCount() override;
    const char *AdapterDescription(int adapter) override;
    bool DesktopMode(int adapter, DeviceDisplayMode *mode) override;
    int ModeCount(int adapter) override;
    bool Mode(int adapter, int index, DeviceDisplayMode *mode) override;
    bool CheckDisplayFormat(int adapter, uint32_t format) override;
    bool CheckDepthFormat(int adapter, uint32_t displayFormat, uint32_t depthFormat) override;
    bool CheckMultiSample(int adapter, uint32_t format, int windowed, int multiSample) override;
    bool Caps(int adapter, DeviceCapsRecord *caps) override;
    uint32_t Create(int adapter, const DevicePresent &present, uint32_t behaviour) override;
    uint32_t Reset(const DevicePresent &present) override;
    uint32_t TestCooperativeLevel() override;
    void Release() override;
    bool Exists() override;
    bool ClientSize(int *width, int *height) override;
    const char *RendererName() override;
    uint32_t BeginScene() override;
    uint32_t EndScene() override;
    uint32_t Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override;
    uint32_t Present() override;
    uint32_t SetViewport(const DeviceViewport &viewport) override;
    uint32_t SetScissorRect(const DeviceRect *rect) override;
    uint32_t BackBufferSurface() override;
    uint32_t DepthStencilSurface() override;
    uint32_t TextureSurface(uint32_t texture, int level) override;
    bool SurfaceSize(uint32_t surface, int *width, int *height) override;
    uint32_t SetRenderTarget(uint32_t surface, uint32_t depthSurface) override;
    uint32_t CreateDepthSurface(int width, int height, uint32_t format, uint32_t *surface) override;
    uint32_t CreateLockableTarget(int width, int height, uint32_t format, uint32_t *surface) override;
    uint32_t LockSurface(uint32_t surface, DeviceLockedRect *locked, uint32_t flags) override;
    uint32_t UnlockSurface(uint32_t surface) override;
    uint32_t CopyRect(uint32_t from, const DeviceRect &rect, uint32_t to, int x, int y) override;
    void ReleaseSurface(uint32_t surface) override;
    uint32_t ReadBackBuffer(uint8_t *out, int width, int height) override;
    uint32_t CreateTexture(int width, int height, int levels, uint32_t usage, uint32_t format, uint32_t pool,
                           uint32_t *texture) override;
    int TextureLevels(uint32_t texture) override;
    bool TextureLevelSize(uint32_t texture, int level, int *width, int *height) override;
    uint32_t LockTexture(uint32_t texture, int level, const DeviceRect *rect, uint32_t flags,
                         DeviceLockedRect *locked) override;
    uint32_t UnlockTexture(uint32_t texture, int level) override;
    uint32_t SetTexture(int stage, uint32_t texture) override;
    void ReleaseTexture(uint32_t texture) override;
    uint32_t SetRenderState(uint32_t state, uint32_t value) override;
    uint32_t GetRenderState(uint32_t state, uint32_t *value) override;
    uint32_t SetTextureStageState(int stage, uint32_t type, uint32_t value) override;
    uint32_t GetTextureStageState(int stage, uint32_t type, uint32_t *value) override;
    uint32_t SetTransform(uint32_t kind, const float *matrix) override;
    uint32_t CreateVertexBuffer(int bytes, uint32_t usage, uint32_t fvf, uint32_t pool, uint32_t *buffer) override;
    uint32_t CreateIndexBuffer(int bytes, uint32_t usage, uint32_t format, uint32_t pool, uint32_t *buffer) override;
    uint32_t LockBuffer(uint32_t buffer, int offset, int size, uint32_t flags, void **data) override;
    uint32_t UnlockBuffer(uint32_t buffer) override;
    void ReleaseBuffer(uint32_t buffer) override;
    uint32_t SetStreamSource(uint32_t buffer, int stride) override;
    uint32_t SetIndices(uint32_t buffer, int baseVertex) override;
    uint32_t CreateVertexShader(const uint32_t *declaration, const uint32_t *code, uint32_t *handle) override;
    uint32_t DeleteVertexShader(uint32_t handle) override;
    uint32_t SetVertexShader(uint32_t handleOrFvf) override;
    uint32_t SetVertexShaderConstant(int firstRegister, const float *values, int count) override;
    uint32_t DrawIndexedTriangles(int minIndex, int vertexCount, int startIndex, int triangleCount) override;

    // The answer Present and TestCooperativeLevel give while the device exists. It is public so
    // that PlatformGlForceCooperativeLevel can set it; a failing Reset sets it to DeviceNotReset.
    uint32_t forcedLevel = DeviceOk;
    DeviceFrameCounts frame{};      // since the last present
    DeviceFrameCounts lastFrame{};  // of the frame the last present ended

private:
    struct Texture {
        bool alive = false;
        GLuint id = 0;
        int width = 0;
        int height = 0;
        int levels = 0;
        uint32_t format = 0;
        uint32_t usage = 0;
        // A CPU copy per level while it is locked. Render targets keep
        // theirs; other textures let it go at the unlock (the renderer holds
        // the pixels) and read the level back at a later lock.
        std::vector<std::vector<uint8_t>> copies;
        std::vector<bool> uploaded;  // per level: OpenGL holds pixels given through a lock
        // Block-compressed, held by OpenGL as unpacked 32-bit texels; the
        // blocks stay here for later locks.
        bool unpacked = false;
        std::vector<bool> locked;  // per level: between a lock and its unlock
    };
    // The first two stand for the device's own buffers and carry no size or object; SurfaceSize
    // takes theirs from present_. A texture surface refers to its texture by slot number, while
    // the last two kinds own OpenGL objects that ReleaseSurface deletes.
    enum SurfaceKind { SurfaceBack, SurfaceMainDepth, SurfaceTexture, SurfaceDepth, SurfaceLockable };
    struct Surface {
        bool alive = false;
        SurfaceKind kind = SurfaceBack;
        uint32_t texture = 0;
        int level = 0;
        int width = 0;
        int height = 0;
        GLuint renderbuffer = 0;  // depth surfaces
        GLuint colour = 0;        // lockable targets: their texture
        GLsync fence = nullptr;   // lockable targets: set when last rendered
        std::vector<uint8_t> pixels;
        // Lockable targets: a clear not yet sent (see SetRenderTarget).
        bool heldClear = false;
        uint32_t heldArgb = 0;
    };
    struct Buffer {
        bool alive = false;
        bool index = false;
        uint32_t format = 0;
        GLuint id = 0;
        // The buffer's whole contents in memory. Locks hand out pointers into it, and it is not
        // resized after creation, so such a pointer holds until the buffer is released.
        std::vector<uint8_t> copy;
        // Range and flags of the latest lock, by which UnlockBuffer uploads. A second lock before
        // the unlock replaces them, and only its range then goes over.
        int lockOffset = 0;
        int lockSize = 0;
        uint32_t lockFlags = 0;
    };

    bool MakeBackBuffer(bool windowSizeKnown);
    bool WindowMatchesBackBuffer(int width, int height);
    void FreeBackBuffer();
    void ResolveBackBuffer();
    void ApplyInitialState();
    void ApplyPipelineState();
    void ApplySampler(int stage);
    Program *ProgramFor(const ProgramKey &key);
    void AttachTarget(GLuint fbo, const Surface &surface);
    void FenceTarget();
    void BindHeldTarget();
    void SendHeldClear(Surface &surface);
    Texture *FindTexture(uint32_t texture);
    Surface *FindSurface(uint32_t surface);
    Buffer *FindBuffer(uint32_t buffer);
    uint32_t NewSurface(const Surface &surface);
    void FreeAll();

    bool exists_ = false;
    DevicePresent present_{};
    // Samples per pixel really in use, limited by what the context offers; 0 means no
    // multisampling and no resolve buffer.
    int samples_ = 0;
    GLuint vao_ = 0;
    GLuint backFbo_ = 0;
    // The back buffer is the window's own framebuffer: drawn there with the
    // lower-left origin, it is presented without a copy (see MakeBackBuffer).
    bool direct_ = false;
    GLuint BackFbo() const { return direct_ ? 0 : backFbo_; }
    // A rectangle's bottom row in OpenGL's numbering for the current target.
    int TargetY(int top, int height) const;
    void ApplyClipOrigin();
    GLuint backColour_ = 0;
    GLuint backDepth_ = 0;
    // Single-sampled copy of a multisampled back buffer. It is needed because OpenGL refuses
    // glReadPixels on a multisampled framebuffer and cannot scale one in a blit. Both names are 0
    // without multisampling.
    GLuint resolveFbo_ = 0;
    GLuint resolveColour_ = 0;
    // Framebuffer for drawing into textures and lockable targets. Its attachments change at each
    // switch, so one serves them all.
    GLuint targetFbo_ = 0;
    // Scratch framebuffers for copies, 0 for the source and 1 for the destination. A held clear
    // goes through number 1 as well, so CopyRect has to send held clears before it attaches its
    // own surfaces.
    GLuint copyFbo_[2] = {};
    // One per stage, bound to its texture unit at creation. A sampler object overrides the filter
    // and wrap parameters of the texture itself, which is why CreateTexture does not set those.
    GLuint samplers_[DeviceStageCount] = {};
    bool samplerDirty_[DeviceStageCount] = {};
    GlSamplerShadow samplerSent_[DeviceStageCount] = {};
    bool pipelineDirty_ = true;
    uint32_t target_ = 0;  // surface drawn into; 0 the back buffer
    // A lockable target is bound only when something is drawn into it: a
    // frame's sync clears one and goes back, and switching framebuffers
    // twice for that would hand the renderer an extra scene each frame.
    // While it is held, OpenGL keeps heldFbo_ bound.
    bool heldTarget_ = false;
    GLuint heldFbo_ = 0;
    // The depth surface named along with the held target, looked up only when the target is really
    // bound. If its slot is empty by then, the target is drawn without depth.
    uint32_t heldDepth_ = 0;
    // The framebuffer OpenGL has bound for drawing.
    GLuint DrawFbo() const { return heldTarget_ ? heldFbo_ : target_ == 0 ? BackFbo() : targetFbo_; }
    // In the device's convention, with y counted from the top. TargetY converts it whenever it
    // goes to OpenGL, so the record itself does not depend on the target.
    DeviceViewport viewport_{};
    bool scissorOn_ = false;
    DeviceRect scissor_{};
    // Clears and copies ignore the draws' scissor rectangle.
    void SuspendScissor();
    void ResumeScissor();
    uint32_t renderStates_[RenderStateCount] = {};
    uint32_t stageStates_[DeviceStageCount][StageStateCount] = {};
    // World, view and projection in that order, stored as given. SendUniforms compares them with
    // what a program last had, so setting one costs no OpenGL call.
    float transforms_[3][16] = {};
    float constants_[96][4] = {};
    // Slot numbers, not OpenGL names, of the textures set per stage. Code that binds another
    // texture for an upload or a read puts the one of bound_[0] back afterwards.
    uint32_t bound_[DeviceStageCount] = {};
    // Either an FVF code or a vertex shader handle; values from FirstShaderHandle up are handles.
    uint32_t fvf_ = 0;
    uint32_t stream_ = 0;
    int stride_ = 0;
    uint32_t indices_ = 0;
    int baseVertex_ = 0;
    // Slot 0 of each list is there from the start and holds no object, so that 0 can mean none and
    // real numbers begin at 1.
    std::vector<Texture> textures_ = std::vector<Texture>(1);
    std::vector<Surface> surfaces_ = std::vector<Surface>(1);
    std::vector<Buffer> buffers_ = std::vector<Buffer>(1);
    // Entries of a map stay at their address when others are added, so lastProgram_ may point into
    // it. Erasing is what makes that pointer stale, and the code that erases must clear it.
    std::map<ProgramKey, Program> programs_;
    std::vector<VertexShaderRecord> shaders_ = std::vector<VertexShaderRecord>(1);
    void DeleteProgramsOf(uint32_t handle);
    void ForgetContextState();
    void SetUpAttributes(const Buffer &vertices, const Buffer &indices, uint32_t layout, bool programmed);
    void SendUniforms(Program &program, bool programmed);
    GlPipelineShadow applied_{};
    GlAttribShadow attribs_{};
    GLuint usedProgram_ = 0;
    ProgramKey lastKey_{};
    Program *lastProgram_ = nullptr;  // the program of lastKey_; null: look it up
    char renderer_[256] = {};
    bool s3tc_ = false;
    float maxAnisotropy_ = 1.0f;
};

GlDevice TheDevice;

// --- Start and adapters ---------------------------------------------------------------------

bool GlDevice::Start()
{
    if (!PlatformStartVideo() || !PlatformLoadGl()) {
        return false;
    }
    // The window's framebuffer serves as the back buffer when it can (see
    // MakeBackBuffer): it needs the depth and stencil of one.
    PlatformSetGlAttributes(24, 8);
    return true;
}

void GlDevice::Stop()
{
    // Comes first, because it deletes the device's objects while the context is still there;
    // unloading the library ends the context.
    Release();
    PlatformUnloadGl();
}

int GlDevice::AdapterCount()
{
    return PlatformGetDisplayCount();
}

const char *GlDevice::AdapterDescription(int adapter)
{
    return PlatformGetDisplayName(adapter);
}

bool GlDevice::DesktopMode(int adapter, DeviceDisplayMode *mode)
{
    PlatformDisplayMode found{};
    if (!PlatformGetDesktopDisplayMode(adapter, &found)) {
        return false;
    }
    *mode = ModeFromPlatform(found);
    return true;
}

// The display's modes with a size. Right after the video layer starts the
// system may list a single empty mode; the desktop's mode stands in then.
std::vector<DeviceDisplayMode> DisplayModes(int adapter)
{
    std::vector<DeviceDisplayMode> modes;
    const int count = PlatformGetDisplayModeCount(adapter);
    for (int i = 0; i < count; ++i) {
        PlatformDisplayMode found{};
        // Empty or unreadable modes are dropped, so an index into this list is not the system's
        // own mode index. ModeCount and Mode both go through here and agree as long as the
        // display's modes do not change between the calls.
        if (PlatformGetDisplayMode(adapter, i, &found) && found.width > 0 && found.height > 0) {
            modes.push_back(ModeFromPlatform(found));
        }
    }
    PlatformDisplayMode desktop{};
    if (modes.empty() && PlatformGetDesktopDisplayMode(adapter, &desktop) && desktop.width > 0 &&
        desktop.height > 0) {
        modes.push_back(ModeFromPlatform(desktop));
    }
    return modes;
}

int GlDevice::ModeCount(int adapter)
{
    return static_cast<int>(DisplayModes(adapter).size());
}

bool GlDevice::Mode(int adapter, int index, DeviceDisplayMode *mode)
{
    // The list is built afresh for each call, so walking all modes by index asks the system for
    // the whole list each time.
    const std::vector<DeviceDisplayMode> modes = DisplayModes(adapter);
    if (index < 0 || index >= static_cast<int>(modes.size())) {
        return false;
    }
    *mode = modes[static_cast<size_t>(index)];
    return true;
}

bool GlDevice::CheckDisplayFormat(int adapter, uint32_t format)
{
    // Also fails for a display number out of range, which CheckDepthFormat and CheckMultiSample
    // rely on instead of testing it themselves.
    return adapter >= 0 && adapter < AdapterCount() &&
           (format == RenderFormatA8R8G8B8 || format == RenderFormatX8R8G8B8 || format == RenderFormatR5G6B5 ||
            format == RenderFormatX1R5G5B5);
}

// The offscreen back buffer has 16 or 24 bits of depth, 24 with 8 of
// stencil; 15-bit, 4-bit-stencil and 32-bit depth are not offered.
bool GlDevice::CheckDepthFormat(int adapter, uint32_t displayFormat, uint32_t depthFormat)
{
    return CheckDisplayFormat(adapter, displayFormat) &&
           (depthFormat == RenderFormatD16 || depthFormat == RenderFormatD24X8 || depthFormat == RenderFormatD24S8);
}

bool GlDevice::CheckMultiSample(int adapter, uint32_t format, int, int multiSample)
{
    if (!CheckDisplayFormat(adapter, format) || multiSample < 0 || multiSample > MaxMultiSample) {
        return false;
    }
    // 0 and 1 both mean no multisampling. Before a context exists its real limit cannot be asked
    // for, so any count up to MaxMultiSample is accepted; MakeBackBuffer later lowers it to what
    // the context allows.
    if (multiSample <= 1 || !PlatformHasGlContext()) {
        return true;
    }
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    return multiSample <= most;
}

bool GlDevice::Caps(int adapter, DeviceCapsRecord *caps)
{
    if (adapter < 0 || adapter >= AdapterCount() || caps == nullptr) {
        return false;
    }
    *caps = DeviceCapsRecord{};
    caps->canRenderWindowed = 1;
    caps->hardwareTransform = 1;
    caps->vertexShaderVersion = 0x101;
    caps->clampAddressing = 1;
    caps->borderAddressing = 1;
    caps->destColourSourceBlend = 1;
    caps->sourceColourDestBlend = 1;
    caps->modulate2x = 1;
    caps->maxSimultaneousTextures = UsedStages;
    caps->dynamicTextures = 1;
    // Limits reported while there is no device to ask. Once it exists, the context's own values
    // replace them, and compressed textures are then reported by what the extension list said.
    caps->maxTextureWidth = 4096;
    caps->maxTextureHeight = 4096;
    caps->maxAnisotropy = 1;
    if (exists_) {
        GLint side = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
        caps->maxTextureWidth = side;
        caps->maxTextureHeight = side;
        caps->maxAnisotropy = std::max(1, static_cast<int>(maxAnisotropy_));
        caps->dxt1Textures = s3tc_ ? 1 : 0;
        caps->dxt3Textures = s3tc_ ? 1 : 0;
    }
    return true;
}

// --- Life ---------------------------------------------------------------------------------------

uint32_t GlDevice::Create(int adapter, const DevicePresent &present, uint32_t)
{
    if (exists_) {
        return DeviceInvalidCall;
    }
    // The context is made before the other checks, because version and extensions can be asked
    // only of a current one. The failure exit below destroys it again, so a refused Create leaves
    // nothing behind.
    if (adapter < 0 || adapter >= AdapterCount() || !PlatformCreateGlContext()) {
        return DeviceInvalidCall;
    }
    int major = 0;
    int minor = 0;
    PlatformGetGlVersion(&major, &minor);
    const bool version = major > RequiredGlMajor || (major == RequiredGlMajor && minor >= RequiredGlMinor);
    // glClipControl is needed besides the version: it is core from 4.5 on and an extension before.
    // 3.3 with the extension passes, 4.4 without it does not. The version is tested first, so
    // HasExtension runs only on a context that has glGetStringi.
    if (!version || !(major > 4 || (major == 4 && minor >= 5) || HasExtension("GL_ARB_clip_control"))) {
        PlatformDestroyGlContext();
        return DeviceInvalidCall;
    }
    // Copied into the device, because the returned text sits in a shared buffer that the next
    // query overwrites.
    std::snprintf(renderer_, sizeof(renderer_), "%s", PlatformGetGlRenderer());
    s3tc_ = HasExtension("GL_EXT_texture_compression_s3tc");
    maxAnisotropy_ = 1.0f;
    if (HasExtension("GL_EXT_texture_filter_anisotropic") || HasExtension("GL_ARB_texture_filter_anisotropic")) {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy_);
    }
    exists_ = true;
    present_ = present;
    glGenVertexArrays(1, &vao_);
    // The only vertex array object the device makes. OpenGL stores the vertex inputs and the index
    // buffer binding in it, and attribs_ describes its contents.
    glBindVertexArray(vao_);
    glGenFramebuffers(1, &targetFbo_);
    glGenFramebuffers(2, copyFbo_);
    glGenSamplers(DeviceStageCount, samplers_);
    for (int stage = 0; stage < DeviceStageCount; ++stage) {
        glBindSampler(static_cast<GLuint>(stage), samplers_[stage]);
    }
    if (!MakeBackBuffer(true)) {
        // exists_ is already true here, so Release does its full cleanup of the objects made so
        // far and of the context.
        Release();
        return DeviceOutOfMemory;
    }
    ApplyInitialState();
    return DeviceOk;
}

void GlDevice::ApplyInitialState()
{
    // Runs after Create and after each successful Reset, and puts render states, stage states,
    // transforms and texture bindings back to defaults. Vertex constants, the selected shader,
    // stream and indices, and the resources in their slots are left as they are.
    for (int s = 0; s < RenderStateCount; ++s) {
        renderStates_[s] = DeviceDefaultRenderState(s);
    }
    for (int stage = 0; stage < DeviceStageCount; ++stage) {
        for (int t = 0; t < StageStateCount; ++t) {
            stageStates_[stage][t] = DeviceDefaultStageState(stage, t);
        }
        samplerDirty_[stage] = true;
        bound_[stage] = 0;
    }
    for (auto &m : transforms_) {
        std::fill(std::begin(m), std::end(m), 0.0f);
        // Elements 0, 5, 10 and 15 are the diagonal, so each matrix starts as the identity.
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }
    ApplyClipOrigin();
    // With its default alignment of 4, OpenGL would step from an L8 row of 5 bytes to the next one
    // at byte 8. An alignment of 1 makes uploads and reads take the rows as packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glDisable(GL_DITHER);
    // The shadows are emptied first, so that ApplyPipelineState sends its values outright instead
    // of comparing them with records from before.
    ForgetContextState();
    pipelineDirty_ = true;
    ApplyPipelineState();
    // A windowed device does not wait for the vertical blank, whatever interval was asked for.
    PlatformSetGlSwapInterval(!present_.windowed && present_.interval == PresentIntervalOne ? 1 : 0);
}

// The window's framebuffer can be the back buffer when it has the size and
// the formats of the one the device would make: 8-bit colour channels,
// 24-bit depth, 8-bit stencil, and 8-bit alpha when the back buffer's format
// has alpha (without, destination alpha reads as one, as the format says).
// Multisampling keeps a buffer of its own.
bool GlDevice::WindowMatchesBackBuffer(int width, int height)
{
    int windowWidth = 0;
    int windowHeight = 0;
    PlatformGetGlDrawableSize(&windowWidth, &windowHeight);
    if (windowWidth != width || windowHeight != height) {
        return false;
    }
    // The queries below ask the bound framebuffer, so the window's must be bound. MakeBackBuffer
    // binds the one it settles on afterwards, whatever the answer here.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLenum attachments[6] = {GL_BACK_LEFT, GL_BACK_LEFT, GL_BACK_LEFT, GL_BACK_LEFT, GL_DEPTH, GL_STENCIL};
    const GLenum sizes[6] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,   GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                             GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE,  GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                             GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE};
    const bool alpha = present_.format == RenderFormatA8R8G8B8 || present_.format == RenderFormatA1R5G5B5 ||
                       present_.format == RenderFormatA4R4G4B4;
    const GLint wanted[6] = {8, 8, 8, 8, 24, 8};
    for (int i = 0; i < 6; ++i) {
        GLint bits = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachments[i], sizes[i], &bits);
        if (bits != wanted[i] && !(i == 3 && !alpha && bits == 0)) {
            return false;
        }
    }
    // A query the driver rejects raises an error and leaves its size unset. Any error pending at
    // this point therefore counts as no match, and the device makes a buffer of its own.
    return glGetError() == GL_NO_ERROR;
}

int GlDevice::TargetY(int top, int height) const
{
    // Device rows count from the top, the window framebuffer's from the bottom. In a window 600
    // high, a rectangle at top 100 and 200 high has its bottom edge at 600 - 100 - 200 = 300.
    // Targets stored top row first need no turning, so their top is returned as it is.
    return direct_ && target_ == 0 ? std::max(present_.height, 1) - top - height : top;
}

// Targets of the device's own are stored top row first, the window's
// framebuffer bottom row first: the clip origin follows the target, so both
// show the picture the right way up. (The upper-left origin also turns the
// winding OpenGL judges, so culling is the same for both.)
void GlDevice::ApplyClipOrigin()
{
    // Depends on target_ and direct_, so it has to run after either changes and before the next
    // draw. The zero-to-one depth range holds for both origins and saves the rescaling that
    // OpenGL's usual -1 to 1 range would need.
    glClipControl(direct_ && target_ == 0 ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
}

// `windowSizeKnown`: the window's framebuffer has the size the window
// reports. After the window is resized it keeps its old size until the
// next buffer swap, so a Reset to a new size keeps a back buffer of its own.
bool GlDevice::MakeBackBuffer(bool windowSizeKnown)
{
    const int width = std::max(present_.width, 1);
    const int height = std::max(present_.height, 1);
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    // A request above the limit is lowered, not refused: 8 samples wanted where 4 are the most
    // gives 4. A count of 1 is the same as none and gives 0.
    samples_ = present_.multiSample > 1 ? std::min(present_.multiSample, static_cast<int>(most)) : 0;
    const GLenum depthFormat = present_.depthFormat == RenderFormatD16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8;
    // The window is asked last, only when nothing else rules it out. Multisampling or a 16-bit
    // depth format means a buffer of the device's own in any case.
    direct_ = windowSizeKnown && samples_ == 0 && depthFormat == GL_DEPTH24_STENCIL8 &&
              WindowMatchesBackBuffer(width, height);
    if (direct_) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        target_ = 0;
        heldTarget_ = false;
        viewport_ = {0, 0, width, height, 0.0f, 1.0f};
        glViewport(0, 0, width, height);
        glDepthRange(0.0, 1.0);
        return true;
    }
    glGenFramebuffers(1, &backFbo_);
    glGenRenderbuffers(1, &backColour_);
    glGenRenderbuffers(1, &backDepth_);
    glBindRenderbuffer(GL_RENDERBUFFER, backColour_);
    // With samples_ at 0 this makes an ordinary single-sampled buffer, so one call serves both
    // cases. The colour storage has an alpha channel whatever format present_ names.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, backDepth_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, depthFormat, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColour_);
    // The combined depth and stencil format goes to the combined attachment point, or stencil
    // would be missing; the 16-bit format has depth only.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                              depthFormat == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                              GL_RENDERBUFFER, backDepth_);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (samples_ > 0) {
        glGenFramebuffers(1, &resolveFbo_);
        glGenRenderbuffers(1, &resolveColour_);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour_);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
    target_ = 0;
    // A new back buffer ends a held target and becomes the target itself, with a viewport over all
    // of it, just as in the direct case above. The clip origin is not set here; ApplyInitialState
    // does that next.
    heldTarget_ = false;
    viewport_ = {0, 0, width, height, 0.0f, 1.0f};
    glViewport(0, 0, width, height);
    glDepthRange(0.0, 1.0);
    return complete;
}

void GlDevice::FreeBackBuffer()
{
    // The window's framebuffer is bound first, so none of the deleted ones is in use. Names that
    // were never made are 0, which OpenGL ignores in delete calls, so this also serves a direct or
    // single-sampled back buffer, and it may run twice.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &backFbo_);
    glDeleteRenderbuffers(1, &backColour_);
    glDeleteRenderbuffers(1, &backDepth_);
    glDeleteFramebuffers(1, &resolveFbo_);
    glDeleteRenderbuffers(1, &resolveColour_);
    backFbo_ = backColour_ = backDepth_ = resolveFbo_ = resolveColour_ = 0;
}

uint32_t GlDevice::Reset(const DevicePresent &present)
{
    if (!exists_) {
        return DeviceInvalidCall;
    }
    // Worked out before present_ is replaced, since it compares the old size with the new. Only a
    // window that already served directly at this same size is known to have a framebuffer that
    // fits.
    const bool windowSizeKnown = direct_ && present.width == present_.width && present.height == present_.height;
    FreeBackBuffer();
    present_ = present;
    if (!MakeBackBuffer(windowSizeKnown)) {
        // From here on Present and TestCooperativeLevel report that a reset is still needed, until
        // a later one succeeds and clears exactly this value.
        forcedLevel = DeviceNotReset;
        return DeviceInvalidCall;
    }
    if (forcedLevel == DeviceNotReset) {
        forcedLevel = DeviceOk;
    }
    ApplyInitialState();
    for (int stage = 0; stage < DeviceStageCount; ++stage) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return DeviceOk;
}

uint32_t GlDevice::TestCooperativeLevel()
{
    return exists_ ? forcedLevel : DeviceInvalidCall;
}

void GlDevice::FreeAll()
{
    // The release functions return at once for empty slots, so the loops can walk all the numbers.
    // They begin at 1 because slot 0 never holds an object, and the lists are cut back to that
    // slot at the end.
    for (size_t i = 1; i < textures_.size(); ++i) {
        ReleaseTexture(static_cast<uint32_t>(i));
    }
    for (size_t i = 1; i < surfaces_.size(); ++i) {
        ReleaseSurface(static_cast<uint32_t>(i));
    }
    for (size_t i = 1; i < buffers_.size(); ++i) {
        ReleaseBuffer(static_cast<uint32_t>(i));
    }
    for (auto &entry : programs_) {
        glDeleteProgram(entry.second.id);
    }
    programs_.clear();
    // OpenGL may hand out the deleted names again, so a shadow that still held one could match a
    // new object and hold back a call that is needed.
    ForgetContextState();
    shaders_.resize(1);
    textures_.resize(1);
    surfaces_.resize(1);
    buffers_.resize(1);
}

void GlDevice::Release()
{
    if (!exists_) {
        return;
    }
    if (PlatformHasGlContext()) {
        FreeAll();
        FreeBackBuffer();
        glDeleteFramebuffers(1, &targetFbo_);
        glDeleteFramebuffers(2, copyFbo_);
        glDeleteSamplers(DeviceStageCount, samplers_);
        glDeleteVertexArrays(1, &vao_);
    } else {
        // With the context gone its objects went too and no delete call is possible, so only the
        // records are dropped.
        programs_.clear();
        shaders_.resize(1);
        textures_.resize(1);
        surfaces_.resize(1);
        buffers_.resize(1);
    }
    vao_ = targetFbo_ = 0;
    // Last, as the deletions above need the context current. Create checks exists_, so a new
    // device can be made once this has run.
    PlatformDestroyGlContext();
    exists_ = false;
    renderer_[0] = 0;
}

bool GlDevice::Exists()
{
    return exists_;
}

bool GlDevice::ClientSize(int *width, int *height)
{
    // The drawing surface is asked first, because on a scaled display its size in pixels can
    // differ from the window's client size. The window's own size serves before a context exists.
    if (PlatformHasGlContext()) {
        PlatformGetGlDrawableSize(width, height);
        return true;
    }
    if (PlatformHasWindow()) {
        const PlatformRect rect = PlatformGetClientRect();
        *width = rect.right - rect.left;
        *height = rect.bottom - rect.top;
        return true;
    }
    return false;
}

const char *GlDevice::RendererName()
{
    return renderer_;
}

// --- Frames -----------------------------------------------------------------------------------------

uint32_t GlDevice::BeginScene()
{
    // OpenGL has no scene to open, so the call only tells whether there is a device.
    return exists_ ? DeviceOk : DeviceInvalidCall;
}

uint32_t GlDevice::EndScene()
{
    if (!exists_) {
        return DeviceInvalidCall;
    }
    // The scene drawn so far goes to the renderer now: a software renderer
    // rasterises it while the next one is set up.
    glFlush();
    return DeviceOk;
}

uint32_t GlDevice::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil)
{
    if (!exists_) {
        return DeviceInvalidCall;
    }
    if (heldTarget_) {
        // A held target cleared whole without a depth surface keeps the
        // clear until it is drawn into or read; with no depth or stencil
        // attached, only the colour of a clear changes anything.
        Surface *held = FindSurface(target_);
        Surface *depth = FindSurface(heldDepth_);
        // A clear reaches only the viewport. One that covers less than the target cannot be kept
        // as a single colour for the whole surface, so it is not held back.
        const bool whole = held != nullptr && viewport_.x == 0 && viewport_.y == 0 && viewport_.width == held->width &&
                           viewport_.height == held->height;
        if (whole && (depth == nullptr || depth->kind != SurfaceDepth)) {
            // A second clear simply replaces the first, as nothing was drawn in between. A clear
            // of depth or stencil alone is answered without any effect.
            if (flags & ClearTarget) {
                held->heldClear = true;
                held->heldArgb = argb;
            }
            return DeviceOk;
        }
        BindHeldTarget();
    }
    GLbitfield mask = 0;
    // OpenGL clears obey the colour write mask, so a draw state with writes turned off would leave
    // the target uncleared. The mask is opened and noted in the shadow, and the dirty flag makes
    // the next draw send the wanted one again.
    if ((flags & ClearTarget) && applied_.colourMask != 15u) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        applied_.colourMask = 15u;
        pipelineDirty_ = true;
    }
    if (flags & ClearTarget) {
        // The colour has alpha in its top byte: 0xFF336699 gives red 51, green 102 and blue 153,
        // each divided by 255, and alpha 1.
        glClearColor(static_cast<float>((argb >> 16) & 255) / 255.0f, static_cast<float>((argb >> 8) & 255) / 255.0f,
                     static_cast<float>(argb & 255) / 255.0f, static_cast<float>(argb >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    // The depth write mask holds back depth clears in the same way, so it is opened, noted and
    // later restored like the colour mask.
    if ((flags & ClearZBuffer) && !applied_.depthMask) {
        glDepthMask(GL_TRUE);
        applied_.depthMask = true;
        pipelineDirty_ = true;
    }
    if (flags & ClearZBuffer) {
        glClearDepth(std::clamp(static_cast<double>(z), 0.0, 1.0));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & ClearStencil) {
        // The clear obeys this mask as well, so all stencil bits are opened. No other code in the
        // device changes it.
        glStencilMask(0xFFFFFFFFu);
        glClearStencil(static_cast<GLint>(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear covers the viewport.
    glEnable(GL_SCISSOR_TEST);
    // glClear ignores the viewport but honours the scissor rectangle, so the viewport is set as
    // the scissor for this one call. ResumeScissor then puts back the draws' own rectangle or
    // turns the test off.
    glScissor(viewport_.x, TargetY(viewport_.y, viewport_.height), viewport_.width, viewport_.height);
    glClear(mask);
    ResumeScissor();
    if (flags & ClearStencil) {
        pipelineDirty_ = true;
    }
    return DeviceOk;
}

void GlDevice::ResolveBackBuffer()
{
    // A single-sampled back buffer is read directly, so there is nothing to copy and the bindings
    // stay as they were.
    if (samples_ == 0) {
        return;
    }
    const int width = std::max(present_.width, 1);
    const int height = std::max(present_.height, 1);
    // Leaves the read binding on the back buffer and the draw binding on the resolve buffer.
    // Callers bind what they need afterwards, and DrawFbo once they are done.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    SuspendScissor();
    // The scissor test cuts blits too, so it is off around the call; with a draw rectangle still
    // active only part of the picture would be copied.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ResumeScissor();
}

uint32_t GlDevice::Present()
{
    if (!exists_) {
        return DeviceInvalidCall;
    }
    // Everything counted since the previous present becomes the finished frame that
    // PlatformGlLastFrameCounts reports, and counting starts anew.
    lastFrame = frame;
    frame = DeviceFrameCounts{};
    if (direct_) {
        // Drawn in the window already.
        PlatformSwapGlBuffers();
        // DrawFbo names the target selected before, which need not be the back buffer, so
        // presenting in the middle of drawing to a texture does not move the target.
        glBindFramebuffer(GL_FRAMEBUFFER, DrawFbo());
        return forcedLevel;
    }
    ResolveBackBuffer();
    const int width = std::max(present_.width, 1);
    const int height = std::max(present_.height, 1);
    int windowWidth = 0;
    int windowHeight = 0;
    PlatformGetGlDrawableSize(&windowWidth, &windowHeight);
    // Rows from the top in the back buffer, from the bottom in the window.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, samples_ > 0 ? resolveFbo_ : backFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const bool same = windowWidth == width && windowHeight == height;
    SuspendScissor();
    // The destination's bottom and top are given in reverse, which turns the picture over: row 0
    // of the back buffer goes to the top of the window. If the sizes differ the blit scales as
    // well, and only then is linear filtering used.
    glBlitFramebuffer(0, 0, width, height, 0, windowHeight, windowWidth, 0, GL_COLOR_BUFFER_BIT,
                      same ? GL_NEAREST : GL_LINEAR);
    ResumeScissor();
    PlatformSwapGlBuffers();
    glBindFramebuffer(GL_FRAMEBUFFER, DrawFbo());
    // A level forced from outside reaches the caller here too, although the picture has been
    // shown.
    return forcedLevel;
}

uint32_t GlDevice::SetViewport(const DeviceViewport &viewport)
{
    if (!exists_) {
        return DeviceInvalidCall;
    }
    // The record matters beyond these calls: Clear uses it as its area, the pretransformed vertex
    // shader gets it as a uniform, and BindHeldTarget sends it again for a target that was only
    // held.
    viewport_ = viewport;
    glViewport(viewport.x, TargetY(viewport.y, viewport.height), viewport.width, viewport.height);
    glDepthRange(viewport.minZ, viewport.maxZ);
    return DeviceOk;
}

uint32_t GlDevice::SetScissorRect(const DeviceRect *rect)
{
    if (!exists_) {
        return DeviceInvalidCall;
    }
    if (rect == nullptr) {
        scissorOn_ = false;
        glDisable(GL_SCISSOR_TEST);
        return DeviceOk;
    }
    // An empty rectangle is allowed and lets nothing through. A reversed one is refused before
    // anything changes, because glScissor rejects negative sizes.
    if (rect->right < rect->left || rect->bottom < rect->top) {
        return DeviceInvalidCall;
    }
    scissorOn_ = true;
    scissor_ = *rect;
    ResumeScissor();
    return DeviceOk;
}

void GlDevice::SuspendScissor()
{
    // scissorOn_ stays set, as it records what the draws want; ResumeScissor goes by it to turn
    // the test on again.
    if (scissorOn_) {
        glDisable(GL_SCISSOR_TEST);
    }
}

// The device's targets are stored top row first, as the viewport is given,
// so the rectangle goes to OpenGL as it stands (turned for the window).
void GlDevice::ResumeScissor()
{
    if (scissorOn_) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(scissor_.left, TargetY(scissor_.top, scissor_.bottom - scissor_.top), scissor_.right - scissor_.left,
                  scissor_.bottom - scissor_.top);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

// --- Targets -------------------------------------------------------------------------------------------

GlDevice::Texture *GlDevice::FindTexture(uint32_t texture)
{
    // The pointer leads into a vector that may move when another texture is created, so it must
    // not be kept across a creation. The same goes for surfaces and buffers.
    return FindLiveSlot(textures_, texture);
}

GlDevice::Surface *GlDevice::FindSurface(uint32_t surface)
{
    return FindLiveSlot(surfaces_, surface);
}

GlDevice::Buffer *GlDevice::FindBuffer(uint32_t buffer)
{
    return FindLiveSlot(buffers_, buffer);
}

uint32_t GlDevice::NewSurface(const Surface &surface)
{
    return AddLiveSlot(surfaces_, surface);
}

uint32_t GlDevice::BackBufferSurface()
{
    if (!exists_) {
        return 0;
    }
    // Each call makes a slot of its own for the same back buffer, so each result wants its own
    // ReleaseSurface. Releasing one deletes nothing in OpenGL, as such a surface owns no objects.
    Surface surface;
    surface.kind = SurfaceBack;
    return NewSurface(surface);
}

uint32_t GlDevice::DepthStencilSurface()
{
    if (!exists_) {
        return 0;
    }
    Surface surface;
    surface.kind = SurfaceMainDepth;
    return NewSurface(surface);
}

uint32_t GlDevice::TextureSurface(uint32_t texture, int level)
{
    Texture *found = FindTexture(texture);
    if (found == nullptr || level < 0 || level >= found->levels) {
        return 0;
    }
    Surface surface;
    surface.kind = SurfaceTexture;
    surface.texture = texture;
    surface.level = level;
    // Each level halves the size but does not fall below 1: level 3 of a 16 x 4 texture is 2 x 1.
    surface.width = std::max(found->width >> level, 1);
    surface.height = std::max(found->height >> level, 1);
    return NewSurface(surface);
}

bool GlDevice::SurfaceSize(uint32_t surface, int *width, int *height)
{
    Surface *found = FindSurface(surface);
    if (found == nullptr) {
        return false;
    }
    const bool main = found->kind == SurfaceBack || found->kind == SurfaceMainDepth;
    *width = main ? present_.width : found->width;
    *height = main ? present_.height : found->height;
    return true;
}

void GlDevice::AttachTarget(GLuint fbo, const Surface &surface)
{
    // Binds the framebuffer for reading and drawing and replaces its colour attachment. A lockable
    // target has a texture of its own in colour, while a texture surface finds the name through
    // the texture's slot, so that texture must still exist.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (surface.kind == SurfaceTexture) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[surface.texture].id,
                               surface.level);
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface.colour, 0);
    }
}

void GlDevice::FenceTarget()
{
    // Called as a target is left, so the fence marks the end of the drawing given to it so far.
    // Only lockable targets get one, for LockSurface to wait on. An older fence is deleted first,
    // as only the latest drawing matters.
    Surface *current = FindSurface(target_);
    if (current != nullptr && current->kind == SurfaceLockable) {
        if (current->fence != nullptr) {
            glDeleteSync(current->fence);
        }
        current->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
}

void GlDevice::SendHeldClear(Surface &surface)
{
    // Turns a noted clear into a real one through a scratch framebuffer, so the surface need not
    // be the current target. It does nothing for a surface without a noted clear, which lets
    // CopyRect call it for both sides without asking.
    if (!surface.heldClear) {
        return;
    }
    surface.heldClear = false;
    AttachTarget(copyFbo_[1], surface);
    if (applied_.colourMask != 15u) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        applied_.colourMask = 15u;
        pipelineDirty_ = true;
    }
    const uint32_t argb = surface.heldArgb;
    glClearColor(static_cast<float>((argb >> 16) & 255) / 255.0f, static_cast<float>((argb >> 8) & 255) / 255.0f,
                 static_cast<float>(argb & 255) / 255.0f, static_cast<float>(argb >> 24) / 255.0f);
    // Only clears of the whole surface are noted, so the test goes off to let the colour reach all
    // of it.
    SuspendScissor();
    glClear(GL_COLOR_BUFFER_BIT);
    ResumeScissor();
    // While a target is still held, DrawFbo answers with the framebuffer that was bound before, so
    // the clear leaves the binding as it found it. BindHeldTarget lowers the flag first and binds
    // its target right afterwards.
    glBindFramebuffer(GL_FRAMEBUFFER, DrawFbo());
}

// The held lockable target bound for what needs it in OpenGL, with the
// clear it was given first.
void GlDevice::BindHeldTarget()
{
    if (!heldTarget_) {
        return;
    }
    // Lowered before anything else, because DrawFbo inside SendHeldClear goes by it.
    heldTarget_ = false;
    Surface *found = FindSurface(target_);
    // If the slot turns out empty, drawing falls back to the back buffer and not to a framebuffer
    // with nothing attached.
    if (found == nullptr) {
        glBindFramebuffer(GL_FRAMEBUFFER, BackFbo());
        target_ = 0;
        ApplyClipOrigin();
        return;
    }
    SendHeldClear(*found);
    AttachTarget(targetFbo_, *found);
    Surface *depth = FindSurface(heldDepth_);
    const GLuint renderbuffer = depth != nullptr && depth->kind == SurfaceDepth ? depth->renderbuffer : 0;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    ApplyClipOrigin();
    // SetRenderTarget only recorded the viewport for this target, so it goes to OpenGL now. The
    // scissor rectangle is sent again as well, because its y depends on which target is bound.
    glViewport(viewport_.x, TargetY(viewport_.y, viewport_.height), viewport_.width, viewport_.height);
    glDepthRange(viewport_.minZ, viewport_.maxZ);
    ResumeScissor();
}

uint32_t GlDevice::SetRenderTarget(uint32_t surface, uint32_t depthSurface)
{
    // The first argument must be something colour can be drawn into, so both kinds of depth
    // surface are refused. A successful switch resets the viewport to the whole target, and a
    // caller wanting a smaller one sets it afterwards.
    Surface *found = FindSurface(surface);
    if (!exists_ || found == nullptr || found->kind == SurfaceMainDepth || found->kind == SurfaceDepth) {
        return DeviceInvalidCall;
    }
    ++frame.targetSwitches;
    // Must come before target_ changes, as it fences the surface being left.
    FenceTarget();
    int width = 0;
    int height = 0;
    SurfaceSize(surface, &width, &height);
    if (found->kind == SurfaceLockable) {
        // Recorded only on the first of several such switches. While a target is held OpenGL's
        // binding does not move, so the framebuffer noted then is still the one bound.
        if (!heldTarget_) {
            heldFbo_ = DrawFbo();
        }
        heldTarget_ = true;
        heldDepth_ = depthSurface;
        target_ = surface;
        viewport_ = {0, 0, width, height, 0.0f, 1.0f};
        return DeviceOk;
    }
    heldTarget_ = false;
    if (found->kind == SurfaceBack) {
        glBindFramebuffer(GL_FRAMEBUFFER, BackFbo());
        target_ = 0;
    } else {
        AttachTarget(targetFbo_, *found);
        Surface *depth = FindSurface(depthSurface);
        // Only a surface made by CreateDepthSurface can be attached here. With none, or with the
        // main depth buffer, the name is 0, which detaches whatever the previous target used.
        const GLuint renderbuffer = depth != nullptr && depth->kind == SurfaceDepth ? depth->renderbuffer : 0;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        // If the driver cannot draw into this combination, the back buffer becomes the target
        // again before the failure is reported, so later draws still have a complete framebuffer.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glBindFramebuffer(GL_FRAMEBUFFER, BackFbo());
            target_ = 0;
            ApplyClipOrigin();
            return DeviceInvalidCall;
        }
        target_ = surface;
    }
    ApplyClipOrigin();
    viewport_ = {0, 0, width, height, 0.0f, 1.0f};
    glViewport(0, 0, width, height);
    glDepthRange(0.0, 1.0);
    return DeviceOk;
}

uint32_t GlDevice::CreateDepthSurface(int width, int height, uint32_t format, uint32_t *surface)
{
    if (!exists_ || width <= 0 || height <= 0) {
        return DeviceInvalidCall;
    }
    Surface made;
    made.kind = SurfaceDepth;
    made.width = width;
    made.height = height;
    glGenRenderbuffers(1, &made.renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, made.renderbuffer);
    // Formats other than the 16-bit one get 24 bits without stencil, which fits the plain depth
    // attachment used when a target is bound.
    glRenderbufferStorage(GL_RENDERBUFFER, format == RenderFormatD16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24,
                          width, height);
    *surface = NewSurface(made);
    return DeviceOk;
}

uint32_t GlDevice::CreateLockableTarget(int width, int height, uint32_t, uint32_t *surface)
{
    if (!exists_ || width <= 0 || height <= 0) {
        return DeviceInvalidCall;
    }
    Surface made;
    made.kind = SurfaceLockable;
    made.width = width;
    made.height = height;
    glGenTextures(1, &made.colour);
    glBindTexture(GL_TEXTURE_2D, made.colour);
    // Null data reserves the storage without filling it, so the contents are undefined until the
    // first clear or drawing.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Only level 0 exists. Saying so keeps the texture complete even under a minifying filter that
    // wants mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Four bytes per texel, the room that LockSurface needs for its read.
    made.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    *surface = NewSurface(made);
    return DeviceOk;
}

uint32_t GlDevice::LockSurface(uint32_t surface, DeviceLockedRect *locked, uint32_t)
{
    Surface *found = FindSurface(surface);
    if (found == nullptr || found->kind != SurfaceLockable) {
        return DeviceInvalidCall;
    }
    // The flush bit makes sure that the drawing before the fence really starts, or the wait could
    // run its full second. The result is not looked at, since glGetTexImage itself comes after all
    // earlier commands; the fence serves one wait and is deleted.
    if (found->fence != nullptr) {
        glClientWaitSync(found->fence, GL_SYNC_FLUSH_COMMANDS_BIT, FenceWaitNs);
        glDeleteSync(found->fence);
        found->fence = nullptr;
    }
    locked->bits = found->pixels.data();
    locked->pitch = found->width * 4;
    // A clear still noted means that nothing was drawn since, so the pixels follow from the colour
    // and no read is needed. The clear stays noted and is sent when the target is next bound or
    // copied.
    if (found->heldClear) {
        // Its pixels are the clear's colour, read as OpenGL gives them
        // (bytes blue, green, red, alpha).
        const uint32_t argb = found->heldArgb;
        // A held colour of 0xFF336699 gives the bytes 153, 102, 51, 255 for each texel.
        for (size_t i = 0; i + 4 <= found->pixels.size(); i += 4) {
            found->pixels[i] = static_cast<uint8_t>(argb & 255);
            found->pixels[i + 1] = static_cast<uint8_t>((argb >> 8) & 255);
            found->pixels[i + 2] = static_cast<uint8_t>((argb >> 16) & 255);
            found->pixels[i + 3] = static_cast<uint8_t>(argb >> 24);
        }
        return DeviceOk;
    }
    glBindTexture(GL_TEXTURE_2D, found->colour);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, found->pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    bound_[0] = bound_[0] == 0 ? 0 : bound_[0];
    glActiveTexture(GL_TEXTURE0);
    Texture *first = FindTexture(bound_[0]);
    glBindTexture(GL_TEXTURE_2D, first != nullptr ? first->id : 0);
    locked->bits = found->pixels.data();
    locked->pitch = found->width * 4;
    return DeviceOk;
}

uint32_t GlDevice::UnlockSurface(uint32_t surface)
{
    // Nothing goes back to OpenGL: a lock of these targets is for reading, and bytes written into
    // the locked memory are lost.
    return FindSurface(surface) != nullptr ? DeviceOk : DeviceInvalidCall;
}

uint32_t GlDevice::CopyRect(uint32_t from, const DeviceRect &rect, uint32_t to, int x, int y)
{
    Surface *source = FindSurface(from);
    Surface *dest = FindSurface(to);
    if (!exists_ || source == nullptr || dest == nullptr || source->kind == SurfaceMainDepth ||
        source->kind == SurfaceDepth || dest->kind == SurfaceMainDepth || dest->kind == SurfaceDepth) {
        return DeviceInvalidCall;
    }
    // Only needed when the held target takes part in the copy. Otherwise it can stay held, and
    // DrawFbo at the end puts back the framebuffer that was bound before.
    if (heldTarget_ && (from == target_ || to == target_)) {
        BindHeldTarget();
    }
    // Noted clears go out first: the source must hold its colour before it is read, and a clear of
    // the destination sent later would wipe the copied rectangle.
    SendHeldClear(*source);
    SendHeldClear(*dest);
    // Attaching binds both read and draw framebuffers: the attachments come
    // first, the read and draw bindings after them.
    if (source->kind == SurfaceBack) {
        // OpenGL cannot blit a multisampled source to a differently placed rectangle, so the copy
        // reads the resolved picture instead.
        ResolveBackBuffer();
    } else {
        AttachTarget(copyFbo_[0], *source);
    }
    if (dest->kind != SurfaceBack) {
        AttachTarget(copyFbo_[1], *dest);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER,
                      source->kind == SurfaceBack ? (samples_ > 0 ? resolveFbo_ : BackFbo()) : copyFbo_[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dest->kind == SurfaceBack ? BackFbo() : copyFbo_[1]);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // The window's rows run from the bottom: a rectangle there is turned.
    const int rows = std::max(present_.height, 1);
    const bool fromWindow = direct_ && source->kind == SurfaceBack;
    const bool toWindow = direct_ && dest->kind == SurfaceBack;
    // Each rectangle on the window has its top and bottom turned into rows from the bottom, which
    // keeps the picture upright between the two numberings. In a window of 600 rows, a source from
    // 100 to 150 is given as 500 to 450, so its first row is still copied first.
    SuspendScissor();
    glBlitFramebuffer(rect.left, fromWindow ? rows - rect.top : rect.top, rect.right,
                      fromWindow ? rows - rect.bottom : rect.bottom, x, toWindow ? rows - y : y, x + width,
                      toWindow ? rows - y - height : y + height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ResumeScissor();
    glBindFramebuffer(GL_FRAMEBUFFER, DrawFbo());
    return DeviceOk;
}

void GlDevice::ReleaseSurface(uint32_t surface)
{
    Surface *found = FindSurface(surface);
    if (found == nullptr) {
        return;
    }
    if (heldTarget_ && surface == target_ && PlatformHasGlContext()) {
        BindHeldTarget();
    }
    if (PlatformHasGlContext()) {
        if (found->renderbuffer != 0) {
            glDeleteRenderbuffers(1, &found->renderbuffer);
        }
        if (found->colour != 0) {
            glDeleteTextures(1, &found->colour);
        }
        if (found->fence != nullptr) {
            glDeleteSync(found->fence);
        }
    }
    // A target stays bound when its surface is let go, as the device keeps
    // its own reference.
    *found = Surface{};
}

uint32_t GlDevice::ReadBackBuffer(uint8_t *out, int width, int height)
{
    // The size must be exactly that of the back buffer. out then receives width * height * 4 bytes
    // as blue, green, red, alpha with the top row first, so the caller has to provide that much
    // room.
    if (!exists_ || out == nullptr || width != std::max(present_.width, 1) ||
        height != std::max(present_.height, 1)) {
        return DeviceInvalidCall;
    }
    ResolveBackBuffer();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, samples_ > 0 ? resolveFbo_ : BackFbo());
    // The window's framebuffer is read from GL_BACK, a framebuffer object from its colour
    // attachment; naming the wrong kind is an OpenGL error.
    glReadBuffer(direct_ ? GL_BACK : GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, out);
    if (direct_) {
        // The window's rows come bottom first.
        const size_t pitch = static_cast<size_t>(width) * 4u;
        std::vector<uint8_t> row(pitch);
        // Swaps rows in pairs from both ends toward the middle; with an odd height the middle row
        // stays where it is.
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            uint8_t *a = out + static_cast<size_t>(top) * pitch;
            uint8_t *b = out + static_cast<size_t>(bottom) * pitch;
            std::memcpy(row.data(), a, pitch);
            std::memcpy(a, b, pitch);
            std::memcpy(b, row.data(), pitch);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, DrawFbo());
    return DeviceOk;
}

// --- Textures ---------------------------------------------------------------------------------------------

uint32_t GlDevice::CreateTexture(int width, int height, int levels, uint32_t usage, uint32_t format, uint32_t,
                                 uint32_t *texture)
{
    GlFormat gl{};
    if (!exists_ || width <= 0 || height <= 0 || !GlFormatOf(format, &gl)) {
        return DeviceInvalidCall;
    }
    // Refused even when the texture is small enough to be kept unpacked, so what can be created
    // agrees with what Caps reports.
    if (gl.compressed && !s3tc_) {
        return DeviceInvalidCall;
    }
    // Counts the levels of a full chain: 256 x 64 gives 9, from 256 x 64 down to 1 x 1. A request
    // of 0 or less asks for the full chain, and a larger one is cut to it.
    int most = 1;
    while ((width >> most) > 0 || (height >> most) > 0) {
        ++most;
    }
    Texture made;
    made.alive = true;
    made.width = width;
    made.height = height;
    made.levels = levels <= 0 ? most : std::min(levels, most);
    made.format = format;
    made.usage = usage;
    made.copies.resize(static_cast<size_t>(made.levels));
    made.uploaded.assign(static_cast<size_t>(made.levels), false);
    made.locked.assign(static_cast<size_t>(made.levels), false);
    // Written as a division so that width * height cannot overflow. With the limit at 65536
    // texels, 512 x 128 is unpacked, as 65536 / 128 = 512, while 512 x 256 stays compressed, as
    // 65536 / 256 is only 256.
    made.unpacked = gl.compressed && width <= MostUnpackedTexels / height;
    glGenTextures(1, &made.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, made.id);
    // Storage for each level is made up front, so an unlock only replaces contents with the Sub
    // calls, and the texture can be bound before all its levels have been filled.
    for (int level = 0; level < made.levels; ++level) {
        const int w = std::max(width >> level, 1);
        const int h = std::max(height >> level, 1);
        if (made.unpacked) {
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        } else if (gl.compressed) {
            // A compressed level starts as zeroed blocks; the size handed over must be exactly
            // what the format needs for this level.
            const std::vector<uint8_t> zero(static_cast<size_t>(FormatLevelBytes(format, w, h)), 0);
            glCompressedTexImage2D(GL_TEXTURE_2D, level, gl.internal, w, h, 0, static_cast<GLsizei>(zero.size()),
                                   zero.data());
        } else {
            glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(gl.internal), w, h, 0, gl.format, gl.type, nullptr);
        }
    }
    // Without this limit OpenGL expects levels down to 1 x 1, and a texture with a shorter chain
    // would be incomplete under a mipmap filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, made.levels - 1);
    // Swizzles belong to the texture and act only when it is sampled, so a lock still reads back
    // the stored values.
    if (gl.opaque) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    if (gl.luminance) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_RED);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    // The setup needed a texture binding of its own, so what stage 0 had is put back and bound_
    // stays right.
    Texture *first = FindTexture(bound_[0]);
    glBindTexture(GL_TEXTURE_2D, first != nullptr ? first->id : 0);
    // A new texture goes to the end of the list, so the number of a released one is not handed out
    // again while the device lives, and a stale number cannot reach a newer texture.
    textures_.push_back(std::move(made));
    *texture = static_cast<uint32_t>(textures_.size() - 1);
    return DeviceOk;
}

int GlDevice::TextureLevels(uint32_t texture)
{
    Texture *found = FindTexture(texture);
    return found != nullptr ? found->levels : 0;
}

bool GlDevice::TextureLevelSize(uint32_t texture, int level, int *width, int *height)
{
    Texture *found = FindTexture(texture);
    if (found == nullptr || level < 0 || level >= found->levels) {
        return false;
    }
    *width = std::max(found->width >> level, 1);
    *height = std::max(found->height >> level, 1);
    return true;
}

uint32_t GlDevice::LockTexture(uint32_t texture, int level, const DeviceRect *rect, uint32_t,
                               DeviceLockedRect *locked)
{
    Texture *found = FindTexture(texture);
    if (found == nullptr || level < 0 || level >= found->levels || locked == nullptr) {
        return DeviceInvalidCall;
    }
    const int width = std::max(found->width >> level, 1);
    const int height = std::max(found->height >> level, 1);
    std::vector<uint8_t> &copy = found->copies[static_cast<size_t>(level)];
    // An empty copy means that the level was not locked before or that its copy was dropped at the
    // last unlock; uploaded tells the two apart.
    const bool fresh = copy.empty();
    if (fresh) {
        copy.assign(static_cast<size_t>(FormatLevelBytes(found->format, width, height)), 0);
    }
    ++frame.textureLocks;
    // Counts the whole level even when a rectangle is locked, since the unlock uploads all of it.
    frame.uploadBytes += static_cast<int64_t>(copy.size());
    GlFormat gl{};
    GlFormatOf(found->format, &gl);
    const bool target = (found->usage & UsageRenderTarget) != 0;
    // A copy just made is refilled from OpenGL if pixels had been given before; a level that never
    // had any stays zeroed. An uncompressed render target is read at each lock, since drawing may
    // have changed it behind the kept copy.
    const bool given = fresh && found->uploaded[static_cast<size_t>(level)];
    if ((target && !gl.compressed) || given) {
        // What was rendered into it, or what an earlier lock gave it.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, found->id);
        // Unpacked textures do not get here, because they keep their blocks after the first lock.
        // OpenGL holds texels for them and could not give the blocks back.
        if (gl.compressed) {
            glGetCompressedTexImage(GL_TEXTURE_2D, level, copy.data());
        } else {
            glGetTexImage(GL_TEXTURE_2D, level, gl.format, gl.type, copy.data());
        }
        Texture *first = FindTexture(bound_[0]);
        glBindTexture(GL_TEXTURE_2D, first != nullptr ? first->id : 0);
    }
    const int pitch = FormatRowBytes(found->format, width);
    uint8_t *bits = copy.data();
    // The pointer moves to the rectangle's first texel while the pitch stays that of a full row.
    // Compressed formats count in blocks of 4 x 4 texels: left 8 and top 4 start in block row 1 at
    // block column 2. The rectangle is not checked against the level's size.
    if (rect != nullptr) {
        const bool blocks = gl.compressed;
        const int row = blocks ? rect->top / 4 : rect->top;
        const int column =
            blocks ? rect->left / 4 * FormatBlockBytes(found->format) : rect->left * FormatTexelBytes(found->format);
        bits += static_cast<size_t>(row) * static_cast<size_t>(pitch) + static_cast<size_t>(column);
    }
    locked->bits = bits;
    locked->pitch = pitch;
    found->locked[static_cast<size_t>(level)] = true;
    return DeviceOk;
}

uint32_t GlDevice::UnlockTexture(uint32_t texture, int level)
{
    Texture *found = FindTexture(texture);
    // For a texture whose copy is dropped at the unlock, a copy that exists shows an open lock.
    // Unpacked ones keep theirs for good, so they need the locked flag to refuse an unlock without
    // a lock.
    if (found == nullptr || level < 0 || level >= found->levels || found->copies[static_cast<size_t>(level)].empty() ||
        (found->unpacked && !found->locked[static_cast<size_t>(level)])) {
        return DeviceInvalidCall;
    }
    found->locked[static_cast<size_t>(level)] = false;
    const int width = std::max(found->width >> level, 1);
    const int height = std::max(found->height >> level, 1);
    std::vector<uint8_t> &copy = found->copies[static_cast<size_t>(level)];
    GlFormat gl{};
    GlFormatOf(found->format, &gl);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, found->id);
    // The blocks are decoded here and only the texels go up. The copy still holds the blocks, so a
    // later lock hands back just what the caller wrote.
    if (found->unpacked) {
        std::vector<uint8_t> texels;
        if (DecodeDxt(copy.data(), copy.size(), width, height, found->format == RenderFormatDxt3, &texels)) {
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        }
    } else if (gl.compressed) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, gl.internal,
                                  static_cast<GLsizei>(copy.size()), copy.data());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, gl.format, gl.type, copy.data());
    }
    Texture *first = FindTexture(bound_[0]);
    glBindTexture(GL_TEXTURE_2D, first != nullptr ? first->id : 0);
    // From now on a lock that finds no copy reads the level back from OpenGL instead of starting
    // from zeros.
    found->uploaded[static_cast<size_t>(level)] = true;
    if ((found->usage & UsageRenderTarget) == 0 && !found->unpacked) {
        // The renderer keeps its own copy of the pixels: ours would only
        // double the texture's memory.
        std::vector<uint8_t>().swap(copy);
    }
    return DeviceOk;
}

uint32_t GlDevice::SetTexture(int stage, uint32_t texture)
{
    if (!exists_ || stage < 0 || stage >= DeviceStageCount) {
        return DeviceInvalidCall;
    }
    ++frame.textureBinds;
    frame.repeatedStates += bound_[stage] == texture ? 1 : 0;
    Texture *found = FindTexture(texture);
    // A number without a live texture unbinds the stage, and the draw then treats the stage as
    // untextured and uses white.
    const uint32_t wanted = found != nullptr ? texture : 0;
    if (bound_[stage] == wanted) {
        return DeviceOk;
    }
    bound_[stage] = wanted;
    // Unit 0 stays the active one between calls.
    if (stage != 0) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    }
    glBindTexture(GL_TEXTURE_2D, found != nullptr ? found->id : 0);
    if (stage != 0) {
        glActiveTexture(GL_TEXTURE0);
    }
    return DeviceOk;
}

void GlDevice::ReleaseTexture(uint32_t texture)
{
    Texture *found = FindTexture(texture);
    if (found == nullptr) {
        return;
    }
    // Each stage that showed the texture forgets it. OpenGL likewise puts 0 into the units of the
    // current context when a bound texture is deleted, so record and context agree.
    for (uint32_t &bound : bound_) {
        bound = bound == texture ? 0 : bound;
    }
    DeleteSlot(found, glDeleteTextures);
}

// --- States -------------------------------------------------------------------------------------------

uint32_t GlDevice::SetRenderState(uint32_t state, uint32_t value)
{
    if (state >= static_cast<uint32_t>(RenderStateCount)) {
        return DeviceInvalidCall;
    }
    ++frame.renderStates;
    frame.repeatedStates += renderStates_[state] == value ? 1 : 0;
    renderStates_[state] = value;
    // Set even for a repeated value. ApplyPipelineState compares with its shadow, so a repeat
    // costs some comparisons at the next draw but no OpenGL call.
    pipelineDirty_ = true;
    return DeviceOk;
}

uint32_t GlDevice::GetRenderState(uint32_t state, uint32_t *value)
{
    if (state >= static_cast<uint32_t>(RenderStateCount)) {
        return DeviceInvalidCall;
    }
    *value = renderStates_[state];
    return DeviceOk;
}

uint32_t GlDevice::SetTextureStageState(int stage, uint32_t type, uint32_t value)
{
    if (stage < 0 || stage >= DeviceStageCount || type >= static_cast<uint32_t>(StageStateCount)) {
        return DeviceInvalidCall;
    }
    ++frame.stageStates;
    const bool changed = stageStates_[stage][type] != value;
    frame.repeatedStates += changed ? 0 : 1;
    stageStates_[stage][type] = value;
    // The colour and alpha operations pick the program, not the sampler.
    if (changed && IsSamplerState(type)) {
        samplerDirty_[stage] = true;
    }
    return DeviceOk;
}

uint32_t GlDevice::GetTextureStageState(int stage, uint32_t type, uint32_t *value)
{
    if (stage < 0 || stage >= DeviceStageCount || type >= static_cast<uint32_t>(StageStateCount)) {
        return DeviceInvalidCall;
    }
    *value = stageStates_[stage][type];
    return DeviceOk;
}

uint32_t GlDevice::SetTransform(uint32_t kind, const float *matrix)
{
    // The slots follow the order world, view, projection that SendUniforms counts on; any other
    // kind is refused.
    const int slot = kind == TransformWorld ? 0 : kind == TransformView ? 1 : kind == TransformProjection ? 2 : -1;
    if (slot < 0 || matrix == nullptr) {
        return DeviceInvalidCall;
    }
    std::memcpy(transforms_[slot], matrix, sizeof(transforms_[slot]));
    return DeviceOk;
}

void GlDevice::ApplyPipelineState()
{
    if (!pipelineDirty_) {
        return;
    }
    pipelineDirty_ = false;
    const uint32_t *rs = renderStates_;
    GlPipelineShadow &a = applied_;
    // The first run after ForgetContextState sends without comparing, since the shadow's values
    // mean nothing then.
    const bool all = !a.known;
    a.known = true;
    // Brings one on/off capability in line. Shadow and OpenGL are changed together, so they cannot
    // drift apart.
    auto toggle = [all](bool &current, bool wanted, GLenum cap) {
        if (all || current != wanted) {
            current = wanted;
            if (wanted) {
                glEnable(cap);
            } else {
                glDisable(cap);
            }
        }
    };
    toggle(a.depthTest, rs[RsZEnable] != 0, GL_DEPTH_TEST);
    const GLenum depthFunc = CompareFunc(rs[RsZFunc]);
    if (all || a.depthFunc != depthFunc) {
        a.depthFunc = depthFunc;
        glDepthFunc(depthFunc);
    }
    const bool depthMask = rs[RsZWriteEnable] != 0;
    if (all || a.depthMask != depthMask) {
        a.depthMask = depthMask;
        glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
    }
    toggle(a.blend, rs[RsAlphaBlendEnable] != 0, GL_BLEND);
    const GLenum src = BlendFactor(rs[RsSrcBlend]);
    const GLenum dest = BlendFactor(rs[RsDestBlend]);
    if (all || a.srcBlend != src || a.destBlend != dest) {
        a.srcBlend = src;
        a.destBlend = dest;
        glBlendFunc(src, dest);
    }
    // With the upper-left clip origin OpenGL judges the winding as seen on
    // screen: CCW culling drops faces counter-clockwise on screen.
    toggle(a.cull, rs[RsCullMode] != CullNone, GL_CULL_FACE);
    // Not changed anywhere else, so it needs no place in the shadow. Which side is dropped is
    // chosen by glCullFace alone.
    if (all) {
        glFrontFace(GL_CCW);
    }
    // With culling off the face does not matter and is not sent. The shadow keeps the last one
    // that was, so the comparison is right again once culling returns.
    if (rs[RsCullMode] != CullNone) {
        const GLenum face = rs[RsCullMode] == CullCcw ? GL_FRONT : GL_BACK;
        if (all || a.cullFace != face) {
            a.cullFace = face;
            glCullFace(face);
        }
    }
    const uint32_t write = rs[RsColorWriteEnable] & 15u;
    if (all || a.colourMask != write) {
        a.colourMask = write;
        glColorMask((write & 1) != 0, (write & 2) != 0, (write & 4) != 0, (write & 8) != 0);
    }
    toggle(a.stencil, rs[RsStencilEnable] != 0, GL_STENCIL_TEST);
}

void GlDevice::ApplySampler(int stage)
{
    // The draw calls this for the stages its programs use. The flag limits the work to stages
    // whose sampler states changed, and the shadow then limits the calls to the parameters whose
    // value differs.
    if (!samplerDirty_[stage]) {
        return;
    }
    samplerDirty_[stage] = false;
    const uint32_t *st = stageStates_[stage];
    const GLuint sampler = samplers_[stage];
    GlSamplerShadow &sent = samplerSent_[stage];
    const bool all = !sent.known;
    sent.known = true;
    const GLint wrapS = AddressMode(st[TssAddressU]);
    if (all || sent.wrapS != wrapS) {
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrapS);
        sent.wrapS = wrapS;
    }
    const GLint wrapT = AddressMode(st[TssAddressV]);
    if (all || sent.wrapT != wrapT) {
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrapT);
        sent.wrapT = wrapT;
    }
    const uint32_t border = st[TssBorderColor];
    if (all || sent.border != border) {
        const float colour[4] = {static_cast<float>((border >> 16) & 255) / 255.0f,
                                 static_cast<float>((border >> 8) & 255) / 255.0f,
                                 static_cast<float>(border & 255) / 255.0f, static_cast<float>(border >> 24) / 255.0f};
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, colour);
        sent.border = border;
    }
    // Filter values above linear count as linear here. OpenGL has no filter name for anisotropy
    // but a parameter of its own, which is set last.
    const bool magLinear = st[TssMagFilter] >= TexfLinear;
    const bool minLinear = st[TssMinFilter] >= TexfLinear;
    const GLint magFilter = magLinear ? GL_LINEAR : GL_NEAREST;
    if (all || sent.magFilter != magFilter) {
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magFilter);
        sent.magFilter = magFilter;
    }
    GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    // Joins the filter within a level to the one between levels: linear within and point between
    // gives GL_LINEAR_MIPMAP_NEAREST. Without a mip filter only the base level is sampled.
    if (st[TssMipFilter] == TexfPoint) {
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    } else if (st[TssMipFilter] >= TexfLinear) {
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    if (all || sent.minFilter != minFilter) {
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        sent.minFilter = minFilter;
    }
    if (all || sent.lodBias != st[TssMipMapLodBias]) {
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, BitsFloat(st[TssMipMapLodBias]));
        sent.lodBias = st[TssMipMapLodBias];
    }
    // The parameter exists only with the extension, and only then can maxAnisotropy_ be above 1. A
    // wanted 16 where the context offers 8 is clamped to 8, and any other minifying filter asks
    // for 1, which turns it off.
    if (maxAnisotropy_ > 1.0f) {
        const float wanted = st[TssMinFilter] == TexfAnisotropic ? static_cast<float>(st[TssMaxAnisotropy]) : 1.0f;
        const float anisotropy = std::clamp(wanted, 1.0f, maxAnisotropy_);
        if (all || sent.anisotropy != anisotropy) {
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
            sent.anisotropy = anisotropy;
        }
    }
}

// --- Buffers ----------------------------------------------------------------------------------------------

uint32_t GlDevice::CreateVertexBuffer(int bytes, uint32_t usage, uint32_t, uint32_t, uint32_t *buffer)
{
    if (!exists_ || bytes <= 0) {
        return DeviceInvalidCall;
    }
    Buffer made;
    made.alive = true;
    made.copy.assign(static_cast<size_t>(bytes), 0);
    glGenBuffers(1, &made.id);
    glBindBuffer(GL_ARRAY_BUFFER, made.id);
    // Reserves the store without contents. The zeroed copy is what the caller sees at the first
    // lock, and just the locked ranges are uploaded from it.
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, (usage & UsageDynamic) != 0 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    buffers_.push_back(std::move(made));
    *buffer = static_cast<uint32_t>(buffers_.size() - 1);
    return DeviceOk;
}

uint32_t GlDevice::CreateIndexBuffer(int bytes, uint32_t usage, uint32_t format, uint32_t, uint32_t *buffer)
{
    if (!exists_ || bytes <= 0 || (format != RenderFormatIndex16 && format != RenderFormatIndex32)) {
        return DeviceInvalidCall;
    }
    Buffer made;
    made.alive = true;
    made.index = true;
    made.format = format;
    made.copy.assign(static_cast<size_t>(bytes), 0);
    glGenBuffers(1, &made.id);
    // Index data goes through GL_ARRAY_BUFFER too. The element array binding belongs to the bound
    // vertex array object, and using it here would change the draw's index buffer behind the back
    // of attribs_. OpenGL lets a buffer object be bound to either target.
    glBindBuffer(GL_ARRAY_BUFFER, made.id);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, (usage & UsageDynamic) != 0 ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    buffers_.push_back(std::move(made));
    *buffer = static_cast<uint32_t>(buffers_.size() - 1);
    return DeviceOk;
}

uint32_t GlDevice::LockBuffer(uint32_t buffer, int offset, int size, uint32_t flags, void **data)
{
    Buffer *found = FindBuffer(buffer);
    // The sum is formed in size_t, so two large ints cannot overflow before the comparison.
    if (found == nullptr || offset < 0 || size < 0 ||
        static_cast<size_t>(offset) + static_cast<size_t>(size) > found->copy.size()) {
        return DeviceInvalidCall;
    }
    // Size 0 means up to the end: offset 200 in a buffer of 1000 bytes locks 800.
    if (size == 0) {
        size = static_cast<int>(found->copy.size()) - offset;
    }
    ++frame.bufferLocks;
    ++(found->index ? frame.indexLocks : frame.vertexLocks);
    frame.uploadBytes += size;
    found->lockOffset = offset;
    found->lockSize = size;
    found->lockFlags = flags;
    *data = found->copy.data() + offset;
    return DeviceOk;
}

uint32_t GlDevice::UnlockBuffer(uint32_t buffer)
{
    Buffer *found = FindBuffer(buffer);
    if (found == nullptr) {
        return DeviceInvalidCall;
    }
    glBindBuffer(GL_ARRAY_BUFFER, found->id);
    if (found->lockFlags & LockDiscard) {
        // The whole store is invalidated: drawing still reading the old
        // contents is not waited for (the driver renames the store if it
        // must), and no new store is allocated and cleared each time, as
        // making it anew with glBufferData would. A discarding lock
        // leaves the rest of the buffer undefined, so only the locked bytes
        // go over.
        void *store = found->lockSize > 0
                          ? glMapBufferRange(GL_ARRAY_BUFFER, found->lockOffset, found->lockSize,
                                             GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT)
                          : nullptr;
        if (store != nullptr) {
            std::memcpy(store, found->copy.data() + found->lockOffset, static_cast<size_t>(found->lockSize));
            glUnmapBuffer(GL_ARRAY_BUFFER);
        } else {
            // Reached when the mapping fails or the range is empty, which OpenGL does not allow
            // for a mapping. A new store likewise spares waiting for draws that still read the old
            // one.
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(found->copy.size()), nullptr, GL_DYNAMIC_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, found->lockOffset, found->lockSize,
                            found->copy.data() + found->lockOffset);
        }
    } else {
        // Without the discard flag the rest of the buffer keeps its contents. OpenGL orders this
        // write after the draws already issued, so those still see the old data.
        glBufferSubData(GL_ARRAY_BUFFER, found->lockOffset, found->lockSize, found->copy.data() + found->lockOffset);
    }
    return DeviceOk;
}

void GlDevice::ReleaseBuffer(uint32_t buffer)
{
    Buffer *found = FindBuffer(buffer);
    if (found == nullptr) {
        return;
    }
    // A released buffer must not stay selected; draws are refused until another is set in its
    // place.
    stream_ = stream_ == buffer ? 0 : stream_;
    indices_ = indices_ == buffer ? 0 : indices_;
    // Its name may come back for another buffer.
    attribs_.known = false;
    DeleteSlot(found, glDeleteBuffers);
}

uint32_t GlDevice::SetStreamSource(uint32_t buffer, int stride)
{
    // Not checked here: the draw looks the buffer up and refuses a missing one or a stride of 0 or
    // less.
    stream_ = buffer;
    stride_ = stride;
    return DeviceOk;
}

uint32_t GlDevice::SetIndices(uint32_t buffer, int baseVertex)
{
    indices_ = buffer;
    // OpenGL adds this to each index at the draw, so the vertex pointers need not move when
    // several meshes share a buffer.
    baseVertex_ = baseVertex;
    return DeviceOk;
}

// --- Vertex shaders (their programs come with the render objects) -------------------------------------------

uint32_t GlDevice::CreateVertexShader(const uint32_t *declaration, const uint32_t *code, uint32_t *handle)
{
    // A length of 0 refuses the code before the translation, which matters because
    // TranslateVertexProgram follows the words until their end mark with no limit of its own.
    if (!exists_ || declaration == nullptr || handle == nullptr || VertexProgramLength(code) == 0) {
        return DeviceInvalidCall;
    }
    VertexShaderRecord record;
    record.alive = true;
    record.layoutFvf = DeclarationFvf(declaration);
    record.source = TranslateVertexProgram(code);
    // The first free slot from 1 up is taken, so a handle can come back after a deletion. Slot 0
    // stays empty, which keeps FirstShaderHandle itself from being a valid handle.
    size_t slot = 1;
    while (slot < shaders_.size() && shaders_[slot].alive) {
        ++slot;
    }
    if (slot == shaders_.size()) {
        shaders_.emplace_back();
    }
    shaders_[slot] = std::move(record);
    *handle = FirstShaderHandle + static_cast<uint32_t>(slot);
    return DeviceOk;
}

void GlDevice::ForgetContextState()
{
    // Makes the next draw send its state afresh. It is needed when the context is new or its
    // objects were deleted, as the shadows would otherwise hold back calls because of names and
    // values that no longer apply.
    applied_ = GlPipelineShadow{};
    attribs_ = GlAttribShadow{};
    for (int stage = 0; stage < DeviceStageCount; ++stage) {
        samplerSent_[stage] = GlSamplerShadow{};
        samplerDirty_[stage] = true;
    }
    usedProgram_ = 0;
    lastProgram_ = nullptr;
}

void GlDevice::DeleteProgramsOf(uint32_t handle)
{
    // lastProgram_ may point at an entry erased below, and a new program may get the name of a
    // deleted one, so both shortcuts are dropped. The next draw looks its program up and selects
    // it again.
    lastProgram_ = nullptr;
    usedProgram_ = 0;
    for (auto it = programs_.begin(); it != programs_.end();) {
        if (it->first.fvf == handle) {
            if (PlatformHasGlContext()) {
                glDeleteProgram(it->second.id);
            }
            // erase returns the entry after the removed one, so the iterator must not be advanced
            // again on this path.
            it = programs_.erase(it);
        } else {
            ++it;
        }
    }
}

uint32_t GlDevice::DeleteVertexShader(uint32_t handle)
{
    // Unsigned, so a handle below the first one would wrap to a huge number; the handle itself is
    // tested as well.
    const uint32_t slot = handle - FirstShaderHandle;
    if (handle < FirstShaderHandle || slot == 0 || slot >= shaders_.size() || !shaders_[slot].alive) {
        return DeviceInvalidCall;
    }
    // The next shader created may get this handle, and cached programs are found by it. Left in
    // place, they would go on drawing with the old vertex code.
    DeleteProgramsOf(handle);
    shaders_[slot] = VertexShaderRecord{};
    if (fvf_ == handle) {
        fvf_ = 0;
    }
    return DeviceOk;
}

uint32_t GlDevice::SetVertexShader(uint32_t handleOrFvf)
{
    ++frame.shaderSelections;
    frame.repeatedShaders += fvf_ == handleOrFvf ? 1 : 0;
    // Stored even when the handle proves invalid. The draw checks it again and refuses, so an
    // error ignored by the caller does not draw with the previous shader.
    fvf_ = handleOrFvf;
    if (handleOrFvf < FirstShaderHandle) {
        return DeviceOk;
    }
    const uint32_t slot = handleOrFvf - FirstShaderHandle;
    return slot < shaders_.size() && shaders_[slot].alive ? DeviceOk : DeviceInvalidCall;
}

uint32_t GlDevice::SetVertexShaderConstant(int firstRegister, const float *values, int count)
{
    // Registers 0 to 95 exist, so a count of 4 fits from register 92 at the latest. A count of 0
    // is allowed and changes nothing.
    if (firstRegister < 0 || count < 0 || firstRegister + count > 96 || values == nullptr) {
        return DeviceInvalidCall;
    }
    frame.constantRegisters += count;
    // Only the device's copy changes. At the draw each program compares it with its own last
    // upload, so constants set while another program was in use still arrive.
    std::memcpy(constants_[firstRegister], values, sizeof(float) * 4 * static_cast<size_t>(count));
    return DeviceOk;
}

// --- Drawing ---------------------------------------------------------------------------------------------------

Program *GlDevice::ProgramFor(const ProgramKey &key)
{
    // Finds the program for a key or builds it at first use. The entry is added before the build,
    // so a failure leaves it with id 0, and the same key is then turned down at once without
    // compiling again.
    auto found = programs_.find(key);
    if (found != programs_.end()) {
        return found->second.id != 0 ? &found->second : nullptr;
    }
    Program &program = programs_[key];
    std::string vertexText;
    if (key.fvf >= FirstShaderHandle) {
        const uint32_t slot = key.fvf - FirstShaderHandle;
        if (slot >= shaders_.size() || !shaders_[slot].alive) {
            return nullptr;
        }
        vertexText = shaders_[slot].source;
    } else {
        vertexText = VertexSource(key);
    }
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertexText);
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, FragmentSource(key));
    // OpenGL ignores the deletion of shader 0, so the one that did compile is freed without asking
    // which it was.
    if (vertex == 0 || fragment == 0) {
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return nullptr;
    }
    const GLuint id = glCreateProgram();
    glAttachShader(id, vertex);
    glAttachShader(id, fragment);
    glLinkProgram(id);
    // A shader attached to a program is only marked by this and goes when the program does, so no
    // one has to keep its name.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(id);
        return nullptr;
    }
    program.id = id;
    program.world = glGetUniformLocation(id, "uWorld");
    program.view = glGetUniformLocation(id, "uView");
    program.projection = glGetUniformLocation(id, "uProjection");
    program.viewport = glGetUniformLocation(id, "uViewport");
    program.alphaRef = glGetUniformLocation(id, "uAlphaRef");
    program.fogRange = glGetUniformLocation(id, "uFogRange");
    program.fogColour = glGetUniformLocation(id, "uFogColour");
    program.factor = glGetUniformLocation(id, "uFactor");
    program.tex[0] = glGetUniformLocation(id, "uTex0");
    program.tex[1] = glGetUniformLocation(id, "uTex1");
    program.constants = glGetUniformLocation(id, "uC");
    // Only programs translated from vertex code have the array. The linker may cut it after the
    // last register read, so its real size is looked up: a program that reads nothing above
    // register 7 may report 8.
    if (program.constants >= 0) {
        GLint active = 0;
        glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &active);
        for (GLint u = 0; u < active; ++u) {
            char name[16] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(id, static_cast<GLuint>(u), sizeof(name), nullptr, &size, &type, name);
            // Drivers list an array as uC or as uC[0], so both spellings are accepted.
            if (std::strncmp(name, "uC", 2) == 0 && (name[2] == '\0' || name[2] == '[')) {
                program.constantCount = size < 96 ? size : 96;
            }
        }
    }
    // glUniform acts on the program in use, so it is selected here and usedProgram_ follows, and
    // the draw need not select it again. Stage n reads texture unit n for good, so these two
    // uniforms are set just once.
    glUseProgram(id);
    usedProgram_ = id;
    glUniform1i(program.tex[0], 0);
    glUniform1i(program.tex[1], 1);
    return &program;
}

// The uniforms whose values differ from what the program last had.
void GlDevice::SendUniforms(Program &program, bool programmed)
{
    // The first time a program is used its values go out without comparing; later only those whose
    // bytes differ. A location of -1 is passed over, which happens when the shader does not use
    // the uniform.
    const bool all = !program.uniformsSent;
    program.uniformsSent = true;
    const GLint matrices[3] = {program.world, program.view, program.projection};
    for (int m = 0; m < 3; ++m) {
        if (matrices[m] >= 0 &&
            (all || std::memcmp(program.sentTransforms[m], transforms_[m], sizeof(transforms_[m])) != 0)) {
            std::memcpy(program.sentTransforms[m], transforms_[m], sizeof(transforms_[m]));
            // Sent untransposed: the rows of the device's matrix become columns in GLSL, so matrix
            // times column vector there equals row vector times matrix in the device's convention.
            glUniformMatrix4fv(matrices[m], 1, GL_FALSE, transforms_[m]);
        }
    }
    // Only the shader for pretransformed vertices uses it, to turn pixels into clip space. y stays
    // counted from the top, as that shader does the turning itself.
    const float viewport[4] = {static_cast<float>(viewport_.x), static_cast<float>(viewport_.y),
                               static_cast<float>(viewport_.width), static_cast<float>(viewport_.height)};
    if (program.viewport >= 0 && (all || std::memcmp(program.sentViewport, viewport, sizeof(viewport)) != 0)) {
        std::memcpy(program.sentViewport, viewport, sizeof(viewport));
        glUniform4f(program.viewport, viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    const uint32_t *rs = renderStates_;
    // Kept to eight bits and sent as 0 to 255 and not as a fraction, to match the rounded alpha in
    // the fragment source.
    const uint32_t alphaRef = rs[RsAlphaRef] & 255;
    if (program.alphaRef >= 0 && (all || program.sentAlphaRef != alphaRef)) {
        program.sentAlphaRef = alphaRef;
        glUniform1f(program.alphaRef, static_cast<float>(alphaRef));
    }
    if (program.fogRange >= 0 &&
        (all || program.sentFogStart != rs[RsFogStart] || program.sentFogEnd != rs[RsFogEnd])) {
        program.sentFogStart = rs[RsFogStart];
        program.sentFogEnd = rs[RsFogEnd];
        // These render states carry the bits of a float in an integer, so they are reinterpreted;
        // a cast would give a huge number.
        glUniform2f(program.fogRange, BitsFloat(rs[RsFogStart]), BitsFloat(rs[RsFogEnd]));
    }
    const uint32_t fog = rs[RsFogColor];
    if (program.fogColour >= 0 && (all || program.sentFogColour != fog)) {
        program.sentFogColour = fog;
        glUniform3f(program.fogColour, static_cast<float>((fog >> 16) & 255) / 255.0f,
                    static_cast<float>((fog >> 8) & 255) / 255.0f, static_cast<float>(fog & 255) / 255.0f);
    }
    const uint32_t factor = rs[RsTextureFactor];
    if (program.factor >= 0 && (all || program.sentFactor != factor)) {
        program.sentFactor = factor;
        glUniform4f(program.factor, static_cast<float>((factor >> 16) & 255) / 255.0f,
                    static_cast<float>((factor >> 8) & 255) / 255.0f, static_cast<float>(factor & 255) / 255.0f,
                    static_cast<float>(factor >> 24) / 255.0f);
    }
    if (programmed && program.constants >= 0) {
        // Only the registers whose values changed since this program last
        // had them, in runs. Registers past the ones the program keeps have
        // no location.
        const int count = program.constantCount;
        int r = 0;
        while (r < count) {
            // With registers 4 to 7 and 10 changed, this sends one run of four and one of a single
            // register. While sentAny is false nothing is skipped, and the whole array goes as one
            // run.
            if (program.sentAny && std::memcmp(program.sent[r], constants_[r], sizeof(constants_[r])) == 0) {
                ++r;
                continue;
            }
            int end = r + 1;
            while (end < count &&
                   (!program.sentAny || std::memcmp(program.sent[end], constants_[end], sizeof(constants_[end])) != 0)) {
                ++end;
            }
            glUniform4fv(program.constants + r, end - r, constants_[r]);
            std::memcpy(program.sent[r], constants_[r], sizeof(float) * 4 * static_cast<size_t>(end - r));
            r = end;
        }
        program.sentAny = true;
    }
}

// The vertex array object's inputs, set anew only when the buffers, the
// layout or the stride change.
void GlDevice::SetUpAttributes(const Buffer &vertices, const Buffer &indices, uint32_t layout, bool programmed)
{
    GlAttribShadow &a = attribs_;
    if (a.known && a.vertexBuffer == vertices.id && a.indexBuffer == indices.id && a.layout == layout &&
        a.stride == stride_ && a.programmed == programmed) {
        return;
    }
    // The same layout read from other buffers: the enabled inputs and the
    // values of the missing ones stand; only the pointers change.
    const bool sameLayout = a.known && a.layout == layout && a.programmed == programmed;
    a = {true, vertices.id, indices.id, layout, stride_, programmed};
    // The vertex array object must be bound before the buffers: it records the element array
    // binding, and each pointer call records the buffer then bound to GL_ARRAY_BUFFER.
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vertices.id);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.id);
    size_t offset = 0;
    const GLsizei stride = stride_;
    // The pointer argument is really a byte offset into the bound buffer. offset is captured by
    // reference, so each use sees the fields stepped over so far.
    auto at = [&offset]() { return reinterpret_cast<const void *>(offset); };
    if (sameLayout) {
        // The fields follow each other in FVF order without gaps: position, diffuse and one
        // coordinate set lie at 0, 12 and 16 and end at 24. The order of the steps here must
        // therefore be the same as in the full setup below.
        glVertexAttribPointer(AttribPosition, (layout & FvfXyzRhw) ? 4 : 3, GL_FLOAT, GL_FALSE, stride, at());
        offset += (layout & FvfXyzRhw) ? 16 : 12;
        if (layout & FvfNormal) {
            glVertexAttribPointer(AttribNormal, 3, GL_FLOAT, GL_FALSE, stride, at());
            offset += 12;
        }
        if (layout & FvfDiffuse) {
            // GL_BGRA as the size makes OpenGL read the bytes blue, green, red, alpha, as a packed
            // ARGB colour lies in little-endian memory, and normalising scales them to 0..1.
            glVertexAttribPointer(AttribDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at());
            offset += 4;
        }
        if (layout & FvfSpecular) {
            glVertexAttribPointer(AttribSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at());
            offset += 4;
        }
        // At most two sets are read. Further ones come last in the vertex, so only the stride has
        // to step over them.
        const uint32_t used = (layout & FvfTexCountMask) >> FvfTexCountShift;
        for (uint32_t set = 0; set < 2 && set < used; ++set) {
            glVertexAttribPointer(set == 0 ? AttribTex0 : AttribTex1, 2, GL_FLOAT, GL_FALSE, stride, at());
            offset += 8;
        }
        return;
    }
    if (layout & FvfXyzRhw) {
        glEnableVertexAttribArray(AttribPosition);
        glVertexAttribPointer(AttribPosition, 4, GL_FLOAT, GL_FALSE, stride, at());
        offset += 16;
    } else {
        glEnableVertexAttribArray(AttribPosition);
        glVertexAttribPointer(AttribPosition, 3, GL_FLOAT, GL_FALSE, stride, at());
        offset += 12;
    }
    if (layout & FvfNormal) {
        glEnableVertexAttribArray(AttribNormal);
        glVertexAttribPointer(AttribNormal, 3, GL_FLOAT, GL_FALSE, stride, at());
        offset += 12;
    } else {
        // With its array off, an input takes the constant set next for all vertices. The constant
        // belongs to the context and stays until changed, which is why the shorter path above need
        // not send it again.
        glDisableVertexAttribArray(AttribNormal);
        glVertexAttrib4f(AttribNormal, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    if (layout & FvfDiffuse) {
        glEnableVertexAttribArray(AttribDiffuse);
        glVertexAttribPointer(AttribDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at());
        offset += 4;
    } else {
        glDisableVertexAttribArray(AttribDiffuse);
        // A program reads a missing input as (0, 0, 0, 1).
        if (programmed) {
            glVertexAttrib4f(AttribDiffuse, 0.0f, 0.0f, 0.0f, 1.0f);
        } else {
            // Without a vertex colour, fixed-function drawing gets opaque white, so a modulate
            // with diffuse leaves the texture as it is.
            glVertexAttrib4f(AttribDiffuse, 1.0f, 1.0f, 1.0f, 1.0f);
        }
    }
    if (layout & FvfSpecular) {
        glEnableVertexAttribArray(AttribSpecular);
        glVertexAttribPointer(AttribSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at());
        offset += 4;
    } else {
        glDisableVertexAttribArray(AttribSpecular);
        // For fixed-function drawing the missing specular is zero throughout, so adding it changes
        // nothing.
        glVertexAttrib4f(AttribSpecular, 0.0f, 0.0f, 0.0f, programmed ? 1.0f : 0.0f);
    }
    const uint32_t sets = (layout & FvfTexCountMask) >> FvfTexCountShift;
    for (uint32_t set = 0; set < 2; ++set) {
        const GLuint slot = set == 0 ? AttribTex0 : AttribTex1;
        if (set < sets) {
            glEnableVertexAttribArray(slot);
            glVertexAttribPointer(slot, 2, GL_FLOAT, GL_FALSE, stride, at());
            offset += 8;
        } else {
            glDisableVertexAttribArray(slot);
            glVertexAttrib4f(slot, 0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
}

uint32_t GlDevice::DrawIndexedTriangles(int, int, int startIndex, int triangleCount)
{
    // Here recorded state meets OpenGL: target, samplers, program, pipeline states, uniforms and
    // inputs are brought up to date in this order. The buffers are looked up by number only now,
    // so one released since it was selected is refused.
    Buffer *vertices = FindBuffer(stream_);
    Buffer *indices = FindBuffer(indices_);
    if (!exists_ || vertices == nullptr || indices == nullptr || !indices->index || stride_ <= 0 || triangleCount <= 0) {
        return DeviceInvalidCall;
    }
    // Done early, because sending a noted clear may open the colour mask and mark the pipeline
    // dirty, and ApplyPipelineState further down has to see that.
    BindHeldTarget();
    ++frame.drawCalls;
    frame.triangles += triangleCount;
    // A vertex program reads the layout its declaration names.
    const bool programmed = fvf_ >= FirstShaderHandle;
    uint32_t layout = fvf_;
    if (programmed) {
        const uint32_t slot = fvf_ - FirstShaderHandle;
        if (slot >= shaders_.size() || !shaders_[slot].alive) {
            return DeviceInvalidCall;
        }
        layout = shaders_[slot].layoutFvf;
    }
    // Starts with all members at 0: textured is built up bit by bit from there, and the whole key
    // is compared as bytes.
    ProgramKey key{};
    // The normal bit is dropped, since VertexSource does not read a normal, so layouts that differ
    // only there share a program. SetUpAttributes still gets the full layout, as it has to step
    // over the normal's 12 bytes.
    key.fvf = programmed ? fvf_ : fvf_ & (FvfXyz | FvfXyzRhw | FvfDiffuse | FvfSpecular | FvfTexCountMask);
    key.fogFactor = programmed ? 1 : 0;
    for (int stage = 0; stage < UsedStages; ++stage) {
        const uint32_t *st = stageStates_[stage];
        key.stage[stage][0] = st[TssColorOp];
        key.stage[stage][1] = st[TssColorArg1];
        key.stage[stage][2] = st[TssColorArg2];
        key.stage[stage][3] = st[TssAlphaOp];
        key.stage[stage][4] = st[TssAlphaArg1];
        key.stage[stage][5] = st[TssAlphaArg2];
        // Only the lowest bit picks the coordinate set, as the programs carry two.
        key.stage[stage][6] = st[TssTexCoordIndex] & 1;
        if (bound_[stage] != 0) {
            key.textured |= 1u << stage;
        }
        ApplySampler(stage);
    }
    const uint32_t *rs = renderStates_;
    key.specular = rs[RsSpecularEnable] != 0 ? 1 : 0;
    // A disabled test is stored as 0, so changing the function while the test is off does not ask
    // for another program.
    key.alphaFunc = rs[RsAlphaTestEnable] != 0 ? rs[RsAlphaFunc] : 0;
    const bool linearFog = rs[RsFogTableMode] == FogLinear || rs[RsFogVertexMode] == FogLinear;
    // Linear fog needs a view depth, which pretransformed vertices do not have, so they get none.
    // A vertex program supplies its own factor and needs fog only to be enabled.
    key.fog = rs[RsFogEnable] != 0 && (programmed || (linearFog && (fvf_ & FvfXyzRhw) == 0)) ? 1 : 0;
    Program *program = lastProgram_;
    // A draw with the same key as the last one skips the search in the map. After a failed build
    // lastProgram_ is null, so the map is asked again and answers from the entry with id 0.
    if (program == nullptr || std::memcmp(&key, &lastKey_, sizeof(key)) != 0) {
        program = ProgramFor(key);
        lastKey_ = key;
        lastProgram_ = program;
    }
    if (program == nullptr) {
        return DeviceInvalidCall;
    }
    ApplyPipelineState();
    if (usedProgram_ != program->id) {
        glUseProgram(program->id);
        usedProgram_ = program->id;
    }
    SendUniforms(*program, programmed);
    SetUpAttributes(*vertices, *indices, layout, programmed);
    const bool wide = indices->format == RenderFormatIndex32;
    // startIndex counts indices while the draw call wants bytes: index 30 lies at byte 60 with
    // 16-bit indices and at byte 120 with 32-bit ones.
    const size_t first = static_cast<size_t>(startIndex) * (wide ? 4u : 2u);
    glDrawElementsBaseVertex(GL_TRIANGLES, triangleCount * 3, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void *>(first), baseVertex_);
#ifndef NDEBUG
    const GLenum error = glGetError();
    // An error found here may stem from any OpenGL call since the last query, not only from the
    // draw itself.
    if (error != GL_NO_ERROR) {
        std::fprintf(stderr, "draw: OpenGL error 0x%x\n", error);
    }
#endif
    return DeviceOk;
}

}  // namespace

GraphicsDevice *PlatformGlDevice()
{
    // The same object each time, even before Start. It is not the caller's to delete; Stop ends
    // its use.
    return &TheDevice;
}

void PlatformGlForceCooperativeLevel(uint32_t result)
{
    // Takes effect at the next Present or TestCooperativeLevel and stays until it is set again; a
    // successful Reset clears it only when it is DeviceNotReset.
    TheDevice.forcedLevel = result;
}

DeviceFrameCounts PlatformGlLastFrameCounts()
{
    // Returned by value, so the caller's copy stays as it is when the next Present replaces the
    // counts.
    return TheDevice.lastFrame;
}
