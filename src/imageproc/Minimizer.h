#pragma once
// A small derivative-free minimiser of a function of n real variables by the direction-set method: each
// iteration minimises along every direction of a set in turn, then may swap the direction of the largest
// decrease for the net displacement of the iteration. A line minimisation first brackets a minimum and then
// narrows the bracket by golden sections. Points along a line are whole vectors; the scalar decisions of
// the line search are taken on one component and every component moves with the same coefficients.
#include <array>
#include <cstdint>
#include <memory>

namespace VDNB2
{
/// A vector of doubles with an explicit count; -1 marks an empty vector. Up to `kInlineCount` values live
/// inside the object, so that the one-variable minimisations of every frame allocate nothing.
class MinVector
{
public:
    static constexpr int32_t kInlineCount = 16;

    /// An empty vector.
    MinVector() = default;
    /// `n` zeroed values, or an empty vector when `n` is below 1. Throws std::bad_alloc when a large `n`
    /// finds no memory.
    explicit MinVector(int32_t n);
    MinVector(const MinVector& other);
    MinVector& operator=(const MinVector& other);
    ~MinVector() = default;

    /// -1 for an empty vector, else the number of values.
    int32_t Count() const { return m_count; }
    bool Empty() const { return m_count == -1; }
    /// Drops the values; the vector becomes empty.
    void Clear();

    double& operator[](int32_t i) { return Data()[i]; }
    double operator[](int32_t i) const { return Data()[i]; }
    double* Data() { return m_heap ? m_heap.get() : m_inline.data(); }
    const double* Data() const { return m_heap ? m_heap.get() : m_inline.data(); }

private:
    int32_t m_count = -1;
    std::array<double, kInlineCount> m_inline{};
    std::unique_ptr<double[]> m_heap; ///< only for more than kInlineCount values
};

/// The function minimised; `parameters` is handed through unchanged from the caller.
using MinObjective = double (*)(const MinVector& point, const MinVector& parameters);

/// Tuning of the minimiser. The defaults are the values that the eye-distance estimator uses.
struct MinimizerParams
{
    MinObjective objective = nullptr;
    double GOLD = 1.618034;         ///< growth factor of the bracket
    double R = 0.618034;            ///< golden-section ratio
    double C = 0.381966;            ///< 1 - R
    double TINY = 1e-10;            ///< smallest denominator of the parabolic step; absolute stop tolerance
    double FTOL = 1e-6;             ///< relative stop tolerance of the direction-set iterations
    double goldenTolerance = 0.005; ///< relative bracket width at which a line search stops
    double GLIMIT = 60.0;           ///< largest parabolic step, in units of the last bracket step
    int32_t iterationLimit = 100;   ///< direction-set iterations
    int32_t bracketStepLimit = 100; ///< bracket steps before a line without a minimum is given up
};

/// Narrowing steps of a line search before it counts as not converged.
inline constexpr int32_t kGoldenStepLimit = 50;

/// Brackets a minimum along the line through `a` and `b` (in): on return fb <= fa and fb <= fc, with b
/// between a and c. Returns false, with a, b and c wherever the search stopped, when the bracket still
/// falls after `bracketStepLimit` steps or a point or value is no longer finite. The three vectors must
/// have one count.
bool BracketMinimum(const MinimizerParams& params, const MinVector& parameters, MinVector& a, MinVector& b,
                    MinVector& c, double& fa, double& fb, double& fc);

/// Minimises along `d` from `p`. On success writes the minimising point to `out` (which may be `p`
/// itself), scales `d` to the step taken and returns the minimum value. Returns -1.0 and writes nothing
/// when the bracketing fails or the narrowing does not converge within kGoldenStepLimit steps.
/// `p` and `d` must have one count.
double GoldenSectionSearch(const MinimizerParams& params, const MinVector& p, const MinVector& parameters, MinVector& d,
                           MinVector& out);

/// Minimises from `start`, with one initial step length per variable in `steps`. On success `out` holds the
/// minimising point and the result is the minimum value. Returns -1.0 when a line search fails, 0.0 when
/// the iteration limit is reached; `out` is then left as it was, so a caller that must tell a failure
/// apart prefills it. Counts of `start` and `steps` that differ (or an empty start, or no objective) give
/// -1.0 and an empty `out`.
double PowellMinimize(const MinimizerParams& params, const MinVector& start, const MinVector& steps,
                      const MinVector& parameters, MinVector& out);
} // namespace VDNB2
