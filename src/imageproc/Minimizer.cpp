#include "imageproc/Minimizer.h"
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace VDNB2
{
MinVector::MinVector(int32_t n)
{
    if (n < 1)
        return;
    if (n > kInlineCount)
        m_heap = std::make_unique<double[]>(static_cast<std::size_t>(n)); // zeroed
    m_count = n;
}

MinVector::MinVector(const MinVector& other) : MinVector(other.m_count)
{
    std::copy(other.Data(), other.Data() + std::max(other.m_count, 0), Data());
}

MinVector& MinVector::operator=(const MinVector& other)
{
    if (this == &other)
        return *this;
    if (other.m_count != m_count)
    {
        m_heap.reset();
        if (other.m_count > kInlineCount)
            m_heap = std::make_unique<double[]>(static_cast<std::size_t>(other.m_count));
        m_count = other.m_count;
    }
    std::copy(other.Data(), other.Data() + std::max(other.m_count, 0), Data());
    return *this;
}

void MinVector::Clear()
{
    m_heap.reset();
    m_inline.fill(0.0);
    m_count = -1;
}

namespace
{
int32_t Size(const MinVector& v)
{
    return std::max(v.Count(), 0);
}

/// out = x + s * (y - z), component by component; out may be any of the three.
void MoveAlong(MinVector& out, const MinVector& x, double s, const MinVector& y, const MinVector& z)
{
    for (int32_t i = 0; i < Size(out); ++i)
        out[i] = x[i] + s * (y[i] - z[i]);
}

/// out = s * x + t * y.
void Blend(MinVector& out, double s, const MinVector& x, double t, const MinVector& y)
{
    for (int32_t i = 0; i < Size(out); ++i)
        out[i] = s * x[i] + t * y[i];
}

/// The first component in which `a` and `b` differ; 0 when they are equal.
int32_t FirstDifference(const MinVector& a, const MinVector& b)
{
    for (int32_t i = 0; i < Size(a); ++i)
    {
        if (a[i] != b[i])
            return i;
    }
    return 0;
}

/// The first component of `d` that is not 0; 0 when every one is.
int32_t FirstNonZero(const MinVector& d)
{
    for (int32_t i = 0; i < Size(d); ++i)
    {
        if (d[i] != 0.0)
            return i;
    }
    return 0;
}

double Evaluate(const MinimizerParams& params, const MinVector& point, const MinVector& parameters)
{
    return params.objective(point, parameters);
}

/// The line search without its failure value, so that a minimum of -1.0 is not taken for a failure.
bool LineMinimum(const MinimizerParams& params, const MinVector& p, const MinVector& parameters, MinVector& d,
                 MinVector& out, double& fmin)
{
    const int32_t k = FirstNonZero(d);
    MinVector x0 = p;
    for (int32_t i = 0; i < Size(x0); ++i)
        x0[i] -= d[i];
    MinVector b = p;
    MinVector x3(p.Count());
    double fa = 0.0;
    double fb = 0.0;
    double fc = 0.0;
    if (!BracketMinimum(params, parameters, x0, b, x3, fa, fb, fc))
        return false;

    MinVector x1 = b;
    MinVector x2 = b;
    if (std::fabs(x3[k] - b[k]) <= std::fabs(b[k] - x0[k]))
        MoveAlong(x1, b, -params.C, b, x0); // b - C (b - a)
    else
        MoveAlong(x2, b, params.C, x3, b); // b + C (c - b)
    double f1 = Evaluate(params, x1, parameters);
    double f2 = Evaluate(params, x2, parameters);

    bool converged = false;
    for (int32_t step = 0; step < kGoldenStepLimit; ++step)
    {
        if (std::fabs(x3[k] - x0[k]) <= params.goldenTolerance * (std::fabs(x1[k]) + std::fabs(x2[k])))
        {
            converged = true;
            break;
        }
        if (f1 <= f2)
        {
            x3 = x2;
            x2 = x1;
            Blend(x1, params.R, x2, params.C, x0);
            f2 = f1;
            f1 = Evaluate(params, x1, parameters);
        }
        else
        {
            x0 = x1;
            x1 = x2;
            Blend(x2, params.R, x1, params.C, x3);
            f1 = f2;
            f2 = Evaluate(params, x2, parameters);
        }
    }
    if (!converged)
        return false;

    const bool second = f2 <= f1;
    const MinVector& xmin = second ? x2 : x1;
    fmin = second ? f2 : f1;
    const double t = d[k] != 0.0 ? (xmin[k] - p[k]) / d[k] : 0.0;
    for (int32_t i = 0; i < Size(d); ++i)
        d[i] *= t;
    out = xmin;
    return true;
}

/// The direction set of the minimisation: direction i starts as axis i scaled by step i.
class DirectionSet
{
public:
    explicit DirectionSet(const MinVector& steps)
    {
        const int32_t n = steps.Count();
        if (n > kInlineDirections)
            m_heap.resize(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i)
        {
            MinVector& d = (*this)[i];
            d = MinVector(n);
            d[i] = steps[i];
        }
    }
    MinVector& operator[](int32_t i)
    {
        return m_heap.empty() ? m_inline[static_cast<std::size_t>(i)] : m_heap[static_cast<std::size_t>(i)];
    }

private:
    static constexpr int32_t kInlineDirections = 4;
    std::array<MinVector, kInlineDirections> m_inline;
    std::vector<MinVector> m_heap;
};
} // namespace

bool BracketMinimum(const MinimizerParams& params, const MinVector& parameters, MinVector& a, MinVector& b,
                    MinVector& c, double& fa, double& fb, double& fc)
{
    const int32_t k = FirstDifference(a, b);
    fa = Evaluate(params, a, parameters);
    fb = Evaluate(params, b, parameters);
    if (fb > fa)
    {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    c = b;
    MoveAlong(c, b, params.GOLD, b, a);
    fc = Evaluate(params, c, parameters);

    MinVector u = b;
    MinVector ulim = b;
    double fu = 0.0;
    for (int32_t step = 0; fb > fc; ++step)
    {
        if (step >= params.bracketStepLimit)
            return false;
        const double r = (b[k] - a[k]) * (fb - fc);
        const double q = (b[k] - c[k]) * (fb - fa);
        const double magnitude = 2.0 * std::max(std::fabs(q - r), params.TINY);
        const double den = q - r >= 0.0 ? magnitude : -magnitude;
        for (int32_t i = 0; i < Size(u); ++i)
        {
            u[i] = b[i] - ((b[i] - c[i]) * q - (b[i] - a[i]) * r) / den;
            ulim[i] = b[i] + params.GLIMIT * (c[i] - b[i]);
        }

        if ((b[k] - u[k]) * (u[k] - c[k]) > 0.0)
        {
            fu = Evaluate(params, u, parameters);
            if (fu < fc)
            {
                a = b;
                b = u;
                fa = fb;
                fb = fu;
                break;
            }
            if (fu > fb)
            {
                c = u;
                fc = fu;
                break;
            }
            MoveAlong(u, c, params.GOLD, c, b);
            fu = Evaluate(params, u, parameters);
        }
        else if ((c[k] - u[k]) * (u[k] - ulim[k]) > 0.0)
        {
            fu = Evaluate(params, u, parameters);
            if (fu < fc)
            {
                b = c;
                c = u;
                MoveAlong(u, c, params.GOLD, c, b);
                fb = fc;
                fc = fu;
                fu = Evaluate(params, u, parameters);
            }
        }
        else if ((u[k] - ulim[k]) * (ulim[k] - c[k]) >= 0.0)
        {
            u = ulim;
            fu = Evaluate(params, u, parameters);
        }
        else
        {
            MoveAlong(u, c, params.GOLD, c, b);
            fu = Evaluate(params, u, parameters);
        }
        a = b;
        b = c;
        c = u;
        fa = fb;
        fb = fc;
        fc = fu;
    }
    // A value or point that overflowed brackets nothing.
    return std::isfinite(fb) && std::isfinite(a[k]) && std::isfinite(b[k]) && std::isfinite(c[k]);
}

double GoldenSectionSearch(const MinimizerParams& params, const MinVector& p, const MinVector& parameters, MinVector& d,
                           MinVector& out)
{
    double fmin = 0.0;
    if (params.objective == nullptr || p.Empty() || d.Count() != p.Count())
        return -1.0;
    return LineMinimum(params, p, parameters, d, out, fmin) ? fmin : -1.0;
}

double PowellMinimize(const MinimizerParams& params, const MinVector& start, const MinVector& steps,
                      const MinVector& parameters, MinVector& out)
{
    const int32_t n = start.Count();
    if (steps.Count() != n || start.Empty() || params.objective == nullptr)
    {
        out.Clear();
        return -1.0;
    }
    DirectionSet xi(steps);
    MinVector p = start;
    MinVector pt = p;
    MinVector ptt(n);
    MinVector xit(n);
    double fret = Evaluate(params, p, parameters);
    for (int32_t iteration = 0; iteration < params.iterationLimit; ++iteration)
    {
        const double fp = fret;
        int32_t big = 0;
        double del = 0.0;
        for (int32_t i = 0; i < n; ++i)
        {
            const double fprev = fret;
            xit = xi[i];
            if (!LineMinimum(params, p, parameters, xit, p, fret))
                return -1.0;
            if (fprev - fret > del)
            {
                del = fprev - fret;
                big = i;
            }
        }
        if (2.0 * (fp - fret) < params.FTOL * (std::fabs(fp) + std::fabs(fret)) + params.TINY)
        {
            out = p;
            return fret;
        }
        for (int32_t j = 0; j < n; ++j)
        {
            ptt[j] = 2.0 * p[j] - pt[j];
            xit[j] = p[j] - pt[j];
        }
        pt = p;
        const double fptt = Evaluate(params, ptt, parameters);
        if (fptt < fp)
        {
            const double fall = fp - fret - del;
            const double rise = fp - fptt;
            const double t = 2.0 * (fp - 2.0 * fret + fptt) * (fall * fall) - del * (rise * rise);
            if (t < 0.0)
            {
                if (!LineMinimum(params, p, parameters, xit, p, fret))
                    return -1.0;
                xi[big] = xi[n - 1];
                xi[n - 1] = xit;
            }
        }
    }
    return 0.0;
}
} // namespace VDNB2
