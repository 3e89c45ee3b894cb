#!/usr/bin/env python3
"""Expected 8-bit sRGB bytes for the colour-parser tests, computed straight from the CSS Color 4
conversion formulas (exact rational matrices where the standard gives them) in Python's double
precision, independently of the C++ parser. Prints one table row per case."""
import math
from fractions import Fraction as F

D50 = (0.3457 / 0.3585, 1.0, (1.0 - 0.3457 - 0.3585) / 0.3585)
BRADFORD_D50_D65 = ((0.955473421488075, -0.02309845494876471, 0.06325924320057072),
                    (-0.0283697093338637, 1.0099953980813041, 0.021041441191917323),
                    (0.012314014864481998, -0.020507649298898964, 1.330365926242124))
XYZ_TO_LIN = tuple(tuple(float(x) for x in r) for r in (
    (F(12831, 3959), F(-329, 214), F(-1974, 3959)),
    (F(-851781, 878810), F(1648619, 878810), F(36519, 878810)),
    (F(705, 12673), F(-2585, 12673), F(705, 667))))
OKLAB_TO_LMS = ((1.0, 0.3963377773761749, 0.2158037573099136),
                (1.0, -0.1055613458156586, -0.0638541728258133),
                (1.0, -0.0894841775298119, -1.2914855480194092))
LMS_TO_XYZ = ((1.2268798758459243, -0.5578149944602171, 0.2813910456659647),
              (-0.0405757452148008, 1.1122868032803170, -0.0717110580655164),
              (-0.0763729366746601, -0.4214933324022432, 1.5869240198367816))


def mul(m, v):
    return [sum(m[i][j] * v[j] for j in range(3)) for i in range(3)]


def gam(x):
    a = abs(x)
    return math.copysign(1.055 * a ** (1 / 2.4) - 0.055, x) if a > 0.0031308 else 12.92 * x


def xyz65_to_srgb(xyz):
    return [gam(c) for c in mul(XYZ_TO_LIN, xyz)]


def lab(L, a, b):
    k, e = 24389 / 27, 216 / 24389
    fy = (L + 16) / 116
    fx, fz = a / 500 + fy, fy - b / 200
    inv = lambda f: f ** 3 if f ** 3 > e else (116 * f - 16) / k
    xyz = [inv(fx) * D50[0], fy ** 3 if L > k * e else L / k, inv(fz) * D50[2]]
    return xyz65_to_srgb(mul(BRADFORD_D50_D65, xyz))


def lch(L, C, H):
    return lab(L, C * math.cos(math.radians(H)), C * math.sin(math.radians(H)))


def oklab(L, a, b):
    lms = [c ** 3 for c in mul(OKLAB_TO_LMS, [L, a, b])]
    return xyz65_to_srgb(mul(LMS_TO_XYZ, lms))


def oklch(L, C, H):
    return oklab(L, C * math.cos(math.radians(H)), C * math.sin(math.radians(H)))


def hsl(h, s, l):
    h %= 360
    def f(n):
        k = (n + h / 30) % 12
        a = s * min(l, 1 - l)
        return l - a * max(-1, min(k - 3, 9 - k, 1))
    return [f(0), f(8), f(4)]


def hwb(h, w, b):
    if w + b >= 1:
        g = w / (w + b)
        return [g, g, g]
    return [c * (1 - w - b) + w for c in hsl(h, 1, 0.5)]


def byte(v):
    return 0 if v <= 0 else 255 if v >= 255 else math.floor(v + 0.5 + 1e-6)


CASES = [
    # text, rgb in 0..1, alpha
    ("lab(50% 0 0)", lab(50, 0, 0), 1),
    ("lab(50 0 0)", lab(50, 0, 0), 1),
    ("lab(54.29 80.82 69.88)", lab(54.29, 80.82, 69.88), 1),
    ("lab(62.2345% -34.9638 47.7721)", lab(62.2345, -34.9638, 47.7721), 1),
    ("lab(29.2345% 39.3825 20.0664)", lab(29.2345, 39.3825, 20.0664), 1),
    ("lab(40% 50% -100%)", lab(40, 62.5, -125), 1),
    ("lab(120% 0 0)", lab(100, 0, 0), 1),
    ("lab(-10 20 30)", lab(0, 20, 30), 1),
    ("lab(none 20 none / 0.5)", lab(0, 20, 0), 0.5),
    ("lch(52.2345% 72.2 56.2)", lch(52.2345, 72.2, 56.2), 1),
    ("lch(60 50% 0.25turn)", lch(60, 75, 90), 1),
    ("lch(70 -30 200)", lch(70, 0, 0), 1),
    ("lch(29.6916% 66.8302 327.109deg / 40%)", lch(29.6916, 66.8302, 327.109), 0.4),
    ("oklab(62.8% 0.225 0.126)", oklab(0.628, 0.225, 0.126), 1),
    ("oklab(0.5 -0.1 0.1)", oklab(0.5, -0.1, 0.1), 1),
    ("oklab(40% 50% -25%)", oklab(0.4, 0.2, -0.1), 1),
    ("oklab(1.5 0 0)", oklab(1, 0, 0), 1),
    ("oklch(62.8% 0.2577 29.23)", oklch(0.628, 0.2577, 29.23), 1),
    ("oklch(0.7 0.1 200)", oklch(0.7, 0.1, 200), 1),
    ("oklch(70% 50% 3.14159rad)", oklch(0.7, 0.2, math.degrees(3.14159)), 1),
    ("oklch(0.6 0.15 100grad / .25)", oklch(0.6, 0.15, 90), 0.25),
    ("oklch(0.5 -0.2 40)", oklch(0.5, 0, 40), 1),
    ("hsl(120 30% 50%)", hsl(120, 0.3, 0.5), 1),
    ("hsl(10 100% 50%)", hsl(10, 1, 0.5), 1),
    ("hsl(60, 100%, 37.5%)", hsl(60, 1, 0.375), 1),
    ("hsl(-300, 100%, 37.5%)", hsl(-300, 1, 0.375), 1),
    ("hsl(780 100% 37.5%)", hsl(780, 1, 0.375), 1),
    ("hsl(0.5turn 60 40 / 25%)", hsl(180, 0.6, 0.4), 0.25),
    ("hsl(200grad 60% 40%)", hsl(180, 0.6, 0.4), 1),
    ("hsl(30 -50% 60)", hsl(30, 0, 0.6), 1),
    ("hsla(210deg, 40%, 70%, 0.8)", hsl(210, 0.4, 0.7), 0.8),
    ("hwb(120 30% 50%)", hwb(120, 0.3, 0.5), 1),
    ("hwb(90deg 25 25)", hwb(90, 0.25, 0.25), 1),
    ("hwb(200 60% 60%)", hwb(200, 0.6, 0.6), 1),
    ("hwb(1rad 10% 20% / 0.5)", hwb(math.degrees(1), 0.1, 0.2), 0.5),
]

for text, rgb, alpha in CASES:
    print('        {"%s", {%d, %d, %d, %d}},' % (text, byte(alpha * 255), *(byte(c * 255) for c in rgb)))
