"""Each processing step against an implementation of its own: Savitzky-Golay
smoothing and derivatives against scipy.signal.savgol_filter (mode 'interp',
its default), the moving average against the filter of order 0, the
polynomial baseline against numpy.polyfit, the asymmetric least squares
baseline against numpy's dense solve of the same system in the same loop,
and the rolling minimum, the opening and SNIP against direct loops; every
value within 1e-12 of the reference's largest magnitude.

scipy's ends (numpy.polyfit on raw powers of 0 .. w - 1) and numpy.polyfit
on x far from 0 are themselves off by up to 1e-10 of the largest value in
some of these cases, so the fits are also held against exact rational
arithmetic (fractions: the data's doubles are rationals, and so are the
least-squares weights): within 1e-12 of it, and within the peer's own error
(1e-12 of the largest |y|, the scale of what both of them round) of the
peer.

    steps_reference_test.py PREPARE_PROBE

Skipped (status 77) where numpy or scipy is missing.
"""
import subprocess
import sys
from fractions import Fraction

try:
    import numpy as np
    from scipy.signal import savgol_filter
except ImportError:
    print("SKIPPED: numpy or scipy is missing (python3-numpy, python3-scipy)")
    sys.exit(77)

probe = sys.argv[1]
TOLERANCE = 1e-12


def signal(n, seed, offset=0.0):
    """Peaks on a sloping background with noise, as measured patterns are."""
    rng = np.random.RandomState(seed)
    i = np.arange(n, dtype=float)
    peaks = sum(a * np.exp(-0.5 * ((i - c) / w) ** 2) for a, c, w in [(50, n * 0.2, 3), (80, n * 0.55, 6), (30, n * 0.8, 2)])
    return offset + 0.05 * i + 10 * np.sin(i / n * 3) + peaks + rng.normal(0, 1.5, n)


def run(options, y, x=None):
    lines = [f"{v!r}" for v in y] if x is None else [f"{a!r} {b!r}" for a, b in zip(x, y)]
    args = [probe] + (["--with-x"] if x is not None else []) + options
    done = subprocess.run(args, input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, (options, done.stderr)
    return np.array([float(v) for v in done.stdout.split()])


failures = []


def check(name, got, want, scale=None):
    want = np.asarray(want, dtype=float)
    if got.shape != want.shape:
        failures.append(f"{name}: {got.shape} values, expected {want.shape}")
        return
    scale = np.max(np.abs(want)) if scale is None else scale
    worst = np.max(np.abs(got - want)) / scale
    if not worst <= TOLERANCE:
        failures.append(f"{name}: off by {worst:.3g} of the largest value")


def solve_exact(m, v):
    """m z = v in rationals, by Gauss-Jordan elimination."""
    n = len(v)
    rows = [list(row) + [v[i]] for i, row in enumerate(m)]
    for c in range(n):
        pivot = next(r for r in range(c, n) if rows[r][c] != 0)
        rows[c], rows[pivot] = rows[pivot], rows[c]
        for r in range(n):
            if r != c and rows[r][c] != 0:
                f = rows[r][c] / rows[c][c]
                rows[r] = [a - f * b for a, b in zip(rows[r], rows[c])]
    return [rows[i][n] / rows[i][i] for i in range(n)]


def fit_exact(x, y, degree, at, deriv=0):
    """The least-squares polynomial of degree through (x, y), its derivative
    deriv at each of `at`, in rationals."""
    x = [Fraction(v) for v in x]
    y = [Fraction(v) for v in y]
    powers = [[v ** k for k in range(degree + 1)] for v in x]
    normal = [[sum(p[a] * p[b] for p in powers) for b in range(degree + 1)] for a in range(degree + 1)]
    coefficients = solve_exact(normal, [sum(p[a] * v for p, v in zip(powers, y)) for a in range(degree + 1)])
    values = []
    for t in at:
        t = Fraction(t)
        total = Fraction(0)
        for k in range(deriv, degree + 1):
            factor = 1
            for q in range(deriv):
                factor *= k - q
            total += coefficients[k] * factor * t ** (k - deriv)
        values.append(float(total))
    return np.array(values)


def savgol_exact(y, window, order, deriv):
    """savgol_filter's 'interp' result in rationals: the fits over each
    window (over the first and last for the ends) as exact weights, those of
    place r being e_r' (A'A)^-1 A' for A the powers of the window's offsets
    and e_r the derivative's powers at r."""
    n, h = len(y), window // 2
    powers = [[Fraction(j - h) ** k for k in range(order + 1)] for j in range(window)]
    normal = [[sum(p[a] * p[b] for p in powers) for b in range(order + 1)] for a in range(order + 1)]
    rows = []
    for r in range(window):
        t = Fraction(r - h)
        at = [Fraction(0)] * (order + 1)
        for k in range(deriv, order + 1):
            factor = 1
            for q in range(deriv):
                factor *= k - q
            at[k] = factor * t ** (k - deriv)
        v = solve_exact(normal, at)
        rows.append([sum(p[k] * v[k] for k in range(order + 1)) for p in powers])
    exact_y = [Fraction(v) for v in y]
    out = []
    for i in range(n):
        start, r = (0, i) if i < h else (n - window, i - (n - window)) if i >= n - h else (i - h, h)
        out.append(float(sum(w * v for w, v in zip(rows[r], exact_y[start:start + window]))))
    return np.array(out)


def check_with_peer(name, got, peer, exact, scale):
    """Within 1e-12 of the exact result, and of the peer within the peer's
    own distance from it."""
    check(name + ", exactly", got, exact)
    slack = np.max(np.abs(peer - exact))
    worst = np.max(np.abs(got - peer))
    if not worst <= TOLERANCE * scale + slack:
        failures.append(f"{name}: off by {worst / scale:.3g} of the largest |y|, the peer by {slack / scale:.3g}")


def rolling(y, window, pick):
    h = window // 2
    return np.array([pick(y[max(0, i - h):i + h + 1]) for i in range(len(y))])


def snip(y, iterations):
    v = np.array(y, dtype=float)
    for k in range(1, iterations + 1):
        previous = v.copy()
        for i in range(k, len(y) - k):
            v[i] = min(previous[i], (previous[i - k] + previous[i + k]) / 2)
    return v


def als(y, penalty, asymmetry):
    """The same loop on the dense system, solved by LAPACK."""
    n = len(y)
    d = np.diff(np.eye(n), 2, axis=0)
    penalised = penalty * d.T @ d
    w = np.ones(n)
    z = None
    for _ in range(50):
        last, z = z, np.linalg.solve(np.diag(w) + penalised, w * y)
        new = np.where(y > z, asymmetry, 1 - asymmetry)
        if np.array_equal(new, w) or (last is not None and np.max(np.abs(z - last)) <= 1e-12 * np.max(np.abs(y))):
            return z
        w = new
    raise AssertionError("the reference did not settle")


y = signal(400, 1)
far = signal(400, 2, offset=1e4)  # a large offset under small features
short = signal(40, 3)

# Savitzky-Golay smoothing and derivatives, the ends as mode 'interp'.
for data_name, data in [("signal", y), ("offset signal", far), ("short signal", short)]:
    for window, order in [(3, 0), (5, 2), (11, 3), (21, 4), (31, 0), (7, 6), (39, 5)]:
        if window > len(data):
            continue
        got = run(["--smooth", f"sg:{window}:{order}"], data)
        name = f"sg:{window}:{order} on the {data_name}"
        if window in (11, 39):
            check_with_peer(name, got, savgol_filter(data, window, order), savgol_exact(data, window, order, 0),
                            np.max(np.abs(data)))
        else:
            check(name, got, savgol_filter(data, window, order), np.max(np.abs(data)))
    for deriv, window, order in [(1, 5, 1), (1, 11, 2), (1, 21, 3), (2, 7, 2), (2, 11, 3), (2, 31, 4)]:
        got = run(["--derivative", f"{deriv}:{window}:{order}"], data)
        name = f"derivative {deriv}:{window}:{order} on the {data_name}"
        peer = savgol_filter(data, window, order, deriv=deriv)
        if window in (11, 31):
            check_with_peer(name, got, peer, savgol_exact(data, window, order, deriv), np.max(np.abs(data)))
        else:
            check(name, got, peer, np.max(np.abs(data)))
    for window in [3, 9, 31]:
        check(f"mean:{window} on the {data_name}", run(["--smooth", f"mean:{window}"], data),
              savgol_filter(data, window, 0))

# The polynomial baseline, on the index and on x of its own (uneven, far
# from 0, where raw powers are ill-conditioned).
rng = np.random.RandomState(7)
uneven = np.sort(rng.uniform(1000.0, 1400.0, len(y)))
for degree in range(0, 6):
    index = np.arange(len(y), dtype=float)
    check(f"poly:{degree} on the index", run(["--baseline", f"poly:{degree}"], y),
          y - np.polyval(np.polyfit(index, y, degree), index))
    check_with_peer(f"poly:{degree} on uneven x", run(["--baseline", f"poly:{degree}"], y, uneven),
                    y - np.polyval(np.polyfit(uneven, y, degree), uneven), y - fit_exact(uneven, y, degree, uneven),
                    np.max(np.abs(y)))

# Rolling minimum, opening and SNIP against loops that take the definitions
# literally.
for window in [3, 11, 101, 399]:
    check(f"min:{window}", run(["--baseline", f"min:{window}"], y), y - rolling(y, window, np.min))
    lows = rolling(y, window, np.min)
    check(f"opening:{window}", run(["--baseline", f"opening:{window}"], y), y - rolling(lows, window, np.max))
for iterations in [1, 5, 40, 199]:
    check(f"snip:{iterations}", run(["--baseline", f"snip:{iterations}"], y), y - snip(y, iterations))

# Asymmetric least squares against the dense solve of the same system.
small = signal(120, 4)
for penalty, asymmetry in [(10.0, 0.01), (1e3, 0.05), (100.0, 0.5)]:
    check(f"als:{penalty}:{asymmetry}", run(["--baseline", f"als:{penalty!r}:{asymmetry!r}"], small),
          small - als(small, penalty, asymmetry))

# The x range, on x of the file's own and on the index, then a step on what
# it kept.
x = np.linspace(5.0, 45.0, len(y))
kept = (x >= 10.0) & (x <= 30.5)
check("x-range 10:30.5 on x", run(["--x-range", "10:30.5"], y, x), y[kept])
check("x-range :99 on the index", run(["--x-range", ":99"], y), y[:100])
check("x-range 10:30.5 then sg:11:3", run(["--x-range", "10:30.5", "--smooth", "sg:11:3"], y, x),
      savgol_filter(y[kept], 11, 3))
check("poly:2 on the x the range kept", run(["--x-range", "10:30.5", "--baseline", "poly:2"], y, x),
      y[kept] - np.polyval(np.polyfit(x[kept], y[kept], 2), x[kept]))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("every step matches its reference")
