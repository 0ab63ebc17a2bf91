/*
 * Plain values computed inline, most of them usable in constant expressions; Rotate is not, as it
 * calls the library's sine and cosine. Operators return new values and leave their operands alone.
 * Angles are given in degrees and turned into radians only at the trigonometric calls.
 */
#pragma once
// Small value types shared by every layer: vectors, colours, angles.
#include <cmath>
#include <cstdint>

namespace zest {

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    // Exact, unlike Vec3: a difference in the last bit makes two values unequal.
    constexpr bool operator==(const Vec2&) const = default;
};

// Equality has a tolerance, so it does not carry over: x values 0, 0.000008 and 0.000016 match
// their neighbours, but the first does not match the last.
struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 Scaled(Vec3 o) const { return {x * o.x, y * o.y, z * o.z}; }
    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
    constexpr Vec2 xy() const { return {x, y}; }
    // Approximate equality as the scene model defines it: squared difference below 1e-10.
    constexpr bool operator==(const Vec3& o) const { return (*this - o).SqrMagnitude() < 1e-10f; }
    static constexpr Vec3 Zero() { return {0, 0, 0}; }
    static constexpr Vec3 One() { return {1, 1, 1}; }
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const Color&) const = default;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    // 0xRRGGBB (opaque) helper for content tables.
    static constexpr Color Hex(uint32_t rgb, float a = 1) {
        // 0xFF8000 gives r = 1, g = 128/255 (about 0.502) and b = 0; the masks drop bits above the
        // low 24.
        return {((rgb >> 16) & 0xff) / 255.f, ((rgb >> 8) & 0xff) / 255.f, (rgb & 0xff) / 255.f, a};
    }
};

constexpr float kDegToRad = 3.14159265358979323846f / 180.f;
constexpr float kRadToDeg = 180.f / 3.14159265358979323846f;

// Positive angles turn the x axis towards the y axis: (1, 0) by 90 degrees gives (0, 1), within
// rounding.
inline Vec2 Rotate(Vec2 v, float degrees) {
    float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// A NaN fails both comparisons and comes back unchanged.
inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace zest
