// The peer of bench_frame's comparison cases: the same sphere, viewport and
// sequence of turns drawn by Mesa's software rasterizer, llvmpipe, through
// OSMesa, so that compare_llvmpipe.sh can print our frame time over
// llvmpipe's for each case from one run.
//
// Each frame clears colour and depth, draws every face with one
// glDrawElements from vertex and index buffer objects (positions, vertex
// normals and texel coordinates of our own mesh chain), depth test on,
// culling off, and ends with glFinish, after which OSMesa has copied the
// picture into our memory. The projection is orthographic with our scale
// (half the viewport height per unit) and our depth direction.
//
//   flat      fixed-function lighting, two directional lights, GL_FLAT
//   gouraud   the same with GL_SMOOTH (lit per vertex)
//   textured  gouraud modulating a 512 x 512 texture (our start-up texture),
//             nearest texel as our "Gouraud Shading and Texture Mapping"
//   phong     a GLSL fragment shader lighting each pixel from the
//             renormalised interpolated normal with the first two of our
//             three Phong lights, the same terms as our "Real Phongs
//             Shading" (d x diffuse + ambient + d^8 x specular, times the
//             material colour; ours also takes the third light and reads
//             its nearest-depth image, which this shader does without)
//
// GALLIUM_DRIVER is set to llvmpipe unless already set; LP_NUM_THREADS is
// left as the caller set it (compare_llvmpipe.sh sets it to the processors
// the process may run on). The counter "threads" is the number of threads
// the process has besides the main one once the context has drawn,
// "rasterizers" those of them that rasterize, "cores" the processors of the
// process's affinity mask.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/transform.h"
#include "sphere.h"

namespace quelmar {
namespace {

using bench::Shading;

const char* const PHONG_VERTEX_SHADER = R"(#version 120
varying vec3 normal;
void main() {
    normal = gl_NormalMatrix * gl_Normal;
    gl_Position = ftransform();
}
)";

const char* const PHONG_FRAGMENT_SHADER = R"(#version 120
varying vec3 normal;
uniform vec3 light_direction[2];
uniform vec3 light_diffuse[2];
uniform vec3 light_ambient[2];
uniform vec3 light_specular[2];
uniform vec3 material;
void main() {
    vec3 n = normalize(normal);
    vec3 c = vec3(0.0);
    for (int k = 0; k < 2; ++k) {
        float d = dot(light_direction[k], n);
        float d2 = d * d;
        float d4 = d2 * d2;
        vec3 lit = (d * light_diffuse[k] + light_ambient[k] + (d4 * d4) * light_specular[k]) * material;
        c = max(c, lit);
    }
    gl_FragColor = vec4(min(c, vec3(65535.0)) / 65280.0, 1.0);
}
)";

// Interleaved vertex: position, normal, texture coordinate.
struct GlVertex {
    float position[3];
    float normal[3];
    float tex[2];
};

// Threads of the process besides the main one, and those of them named as
// llvmpipe's rasterizer threads ("llvmpipe-N").
struct Threads {
    int all = 0, rasterizers = 0;
};
Threads count_threads() {
    Threads t;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++t.all;
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        t.rasterizers += name.rfind("llvmpipe-", 0) == 0;
    }
    t.all = t.all > 0 ? t.all - 1 : 0;
    return t;
}

// Our vectors (blue, green, red) as GL's (red, green, blue), scaled.
void rgb_of(const float bgr[4], float scale, float out[3]) {
    out[0] = bgr[2] * scale;
    out[1] = bgr[1] * scale;
    out[2] = bgr[0] * scale;
}

// Our view space has depth growing away from the viewer; GL's eye space has
// the viewer on +z, so eye z is our z negated.
void eye_direction(const float d[4], float out[4]) {
    out[0] = d[0];
    out[1] = d[1];
    out[2] = -d[2];
    out[3] = 0.0f;
}

GLuint compile(GLenum kind, const char* source, std::string& log) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[1024] = {};
        glGetShaderInfoLog(s, sizeof text - 1, nullptr, text);
        log += text;
    }
    return s;
}

// The OSMesa context and the objects of one case; released in reverse order.
class Peer {
public:
    Peer(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {
        const int attributes[] = {OSMESA_FORMAT,       OSMESA_BGRA, OSMESA_DEPTH_BITS, 24,
                                  OSMESA_STENCIL_BITS, 0,           OSMESA_ACCUM_BITS, 0,
                                  OSMESA_PROFILE,      OSMESA_COMPAT_PROFILE,          0};
        context_ = OSMesaCreateContextAttribs(attributes, nullptr);
        if (context_ &&
            !OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE, width, height)) {
            OSMesaDestroyContext(context_);
            context_ = nullptr;
        }
        if (context_) OSMesaPixelStore(OSMESA_Y_UP, 0);  // top row first, as ours
    }
    ~Peer() {
        if (!context_) return;
        if (program_) glDeleteProgram(program_);
        if (texture_) glDeleteTextures(1, &texture_);
        if (buffers_[0]) glDeleteBuffers(2, buffers_);
        OSMesaDestroyContext(context_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ready() const { return context_ != nullptr; }
    std::string renderer() const {
        const GLubyte* r = glGetString(GL_RENDERER);
        return r ? reinterpret_cast<const char*>(r) : "";
    }

    // Uploads the mesh and sets the state of the shading; false with `error`
    // filled when GL refuses.
    bool set_up(const Workbench& wb, Shading shading, std::string& error) {
        const Mesh& m = wb.mesh;
        // The sphere's faces turn so that our vertex normals point inwards.
        // Our light map is read by the normal's x and y alone and the Phong
        // terms are even in it, so the shader takes them as they are; the
        // fixed-function lighting, which lights the side the normal faces,
        // gets them reversed.
        const float sign = shading == Shading::Phong ? 1.0f : -1.0f;
        std::vector<GlVertex> vertices(m.vertex_count);
        for (uint32_t i = 0; i < m.vertex_count; ++i) {
            const Vec3 p = m.vertices[i], n = m.vertex_normals[i];
            const TexCoord t = m.tex_coords[i];
            vertices[i] = {{p.x, p.y, p.z},
                           {sign * n.x, sign * n.y, sign * n.z},
                           {t.u / 512.0f, t.v / 512.0f}};
        }
        index_count_ = GLsizei(m.face_count) * 3;
        glGenBuffers(2, buffers_);
        glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(GlVertex)),
                     vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.face_count * sizeof(Face)),
                     m.faces.data(), GL_STATIC_DRAW);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(GlVertex),
                        reinterpret_cast<const void*>(offsetof(GlVertex, position)));
        glNormalPointer(GL_FLOAT, sizeof(GlVertex),
                        reinterpret_cast<const void*>(offsetof(GlVertex, normal)));

        glViewport(0, 0, width_, height_);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DITHER);

        // Pixels: x' = s x + W / 2, y' = s y + H / 2 (rows downwards), depth
        // s z, s = H / 2 (the start-up projection scale).
        const float s = wb.frame.projection_scale;
        const float projection[16] = {2 * s / float(width_), 0, 0, 0, 0, -2 * s / float(height_),
                                      0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1};
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();

        const PhongLight* lights = wb.lights.phong_lights;
        if (shading == Shading::Phong) {
            std::string log;
            const GLuint vs = compile(GL_VERTEX_SHADER, PHONG_VERTEX_SHADER, log);
            const GLuint fs = compile(GL_FRAGMENT_SHADER, PHONG_FRAGMENT_SHADER, log);
            program_ = glCreateProgram();
            glAttachShader(program_, vs);
            glAttachShader(program_, fs);
            glLinkProgram(program_);
            glDeleteShader(vs);
            glDeleteShader(fs);
            GLint ok = 0;
            glGetProgramiv(program_, GL_LINK_STATUS, &ok);
            if (!ok || !log.empty()) {
                error = "the Phong shader was refused: " + log;
                return false;
            }
            glUseProgram(program_);
            float direction[2][4], diffuse[2][3], ambient[2][3], specular[2][3];
            for (int k = 0; k < 2; ++k) {
                eye_direction(lights[k].direction, direction[k]);
                rgb_of(lights[k].diffuse, 1.0f, diffuse[k]);
                rgb_of(lights[k].ambient, 1.0f, ambient[k]);
                rgb_of(lights[k].specular, 1.0f, specular[k]);
            }
            const float eye[2][3] = {{direction[0][0], direction[0][1], direction[0][2]},
                                     {direction[1][0], direction[1][1], direction[1][2]}};
            glUniform3fv(glGetUniformLocation(program_, "light_direction"), 2, &eye[0][0]);
            glUniform3fv(glGetUniformLocation(program_, "light_diffuse"), 2, &diffuse[0][0]);
            glUniform3fv(glGetUniformLocation(program_, "light_ambient"), 2, &ambient[0][0]);
            glUniform3fv(glGetUniformLocation(program_, "light_specular"), 2, &specular[0][0]);
            // 0x00AA3333: blue 51, green 51, red 170.
            glUniform3f(glGetUniformLocation(program_, "material"), 170.0f, 51.0f, 51.0f);
        } else {
            glEnable(GL_LIGHTING);
            glShadeModel(shading == Shading::Flat ? GL_FLAT : GL_SMOOTH);
            const GLenum ids[2] = {GL_LIGHT0, GL_LIGHT1};
            for (int k = 0; k < 2; ++k) {
                float direction[4], colour[4] = {0, 0, 0, 1};
                eye_direction(lights[k].direction, direction);
                glEnable(ids[k]);
                glLightfv(ids[k], GL_POSITION, direction);
                rgb_of(lights[k].diffuse, 2.0f / 255.0f, colour);
                glLightfv(ids[k], GL_DIFFUSE, colour);
                rgb_of(lights[k].ambient, 1.0f / 255.0f, colour);
                glLightfv(ids[k], GL_AMBIENT, colour);
                rgb_of(lights[k].specular, 1.0f / 255.0f, colour);
                glLightfv(ids[k], GL_SPECULAR, colour);
            }
            const float material[4] = {170.0f / 255, 51.0f / 255, 51.0f / 255, 1};
            const float white[4] = {1, 1, 1, 1};
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE,
                         shading == Shading::Textured ? white : material);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 16.0f);
        }
        if (shading == Shading::Textured) {
            glGenTextures(1, &texture_);
            glBindTexture(GL_TEXTURE_2D, texture_);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 512, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         wb.textures.texture_image.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, sizeof(GlVertex),
                              reinterpret_cast<const void*>(offsetof(GlVertex, tex)));
        }
        const GLenum e = glGetError();
        if (e != GL_NO_ERROR) {
            error = "GL error " + std::to_string(e) + " while setting up";
            return false;
        }
        return true;
    }

    // One frame at the rotation (rows of our matrix, p' = x M0 + y M1 + z M2).
    void draw(const Mat3& r) {
        float modelview[16] = {};
        for (int i = 0; i < 3; ++i) {
            modelview[4 * i + 0] = r.m[i][0];
            modelview[4 * i + 1] = r.m[i][1];
            modelview[4 * i + 2] = -r.m[i][2];
        }
        modelview[15] = 1.0f;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadMatrixf(modelview);
        glDrawElements(GL_TRIANGLES, index_count_, GL_UNSIGNED_INT, nullptr);
        glFinish();
    }

    // Pixels of the last picture that are not black.
    size_t covered_pixels() const {
        size_t n = 0;
        for (uint32_t p : pixels_) n += (p & 0x00FFFFFFu) != 0;
        return n;
    }

private:
    int width_, height_;
    std::vector<uint32_t> pixels_;
    OSMesaContext context_ = nullptr;
    GLuint buffers_[2] = {0, 0};
    GLuint texture_ = 0;
    GLuint program_ = 0;
    GLsizei index_count_ = 0;
};

void compare_case(benchmark::State& state, bench::ShadingCase c, bench::SphereSize size,
                  bench::Screen screen) {
    Workbench& wb = bench::sphere_scene(screen, size.rings, size.segments);
    Peer peer(wb.layout.viewport_width, wb.layout.viewport_height);
    if (!peer.ready()) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    const std::string renderer = peer.renderer();
    if (renderer.find("llvmpipe") == std::string::npos) {
        state.SkipWithError(("the renderer is not llvmpipe but " + renderer).c_str());
        return;
    }
    std::string error;
    if (!peer.set_up(wb, c.shading, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // rotation_angles: about y, about z, about x; the frame turns about y
    // from angle 0, as bench_frame's cases do.
    const uint8_t* angles = wb.frame.rotation_angles;
    auto rotation = [&](uint32_t step) {
        return build_rotation_matrix(wb.frame.sine_table, angles[2], step & 255u, angles[1]);
    };
    for (int i = 0; i < bench::COMPARE_WARM_UP_FRAMES; ++i) peer.draw(rotation(uint32_t(i)));
    bench::FrameTimes times(size_t(state.max_iterations));
    uint32_t step = 0;
    for (auto _ : state) {
        times.time([&] { peer.draw(rotation(step++)); });
        benchmark::ClobberMemory();
    }
    times.report(state);
    state.counters["faces"] = double(wb.mesh.face_count);
    const Threads threads = count_threads();
    state.counters["threads"] = double(threads.all);
    state.counters["rasterizers"] = double(threads.rasterizers);
    state.counters["pixels"] = double(peer.covered_pixels());
    state.SetLabel(renderer);
}

void register_cases(int frames) {
    for (const bench::SphereSize& size : bench::COMPARE_SIZES)
        for (const bench::Screen& screen : bench::COMPARE_SCREENS)
            for (const bench::ShadingCase& c : bench::COMPARE_SHADINGS)
                benchmark::RegisterBenchmark(bench::compare_name("peer", c.name, size, screen).c_str(),
                                             compare_case, c, size, screen)
                    ->Iterations(frames)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
}

}  // namespace
}  // namespace quelmar

int main(int argc, char** argv) {
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    return quelmar::bench::run_compare_program(argc, argv, "bench_llvmpipe", quelmar::register_cases);
}
