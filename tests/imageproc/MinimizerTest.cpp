/*
 * Runs the minimizer, its bracketing step and its golden section line search on functions whose
 * minimum can be worked out by hand. Each run goes through With, which wraps the objective in
 * default parameters and zeroes the shared evaluation count; objectives that raise that count let
 * tests bound the work done. The returned double carries either a function value or a failure code
 * such as -1.0 or 0.0, which can also be genuine values. The tests therefore fill the output
 * vector with a marker first and check whether it was replaced, emptied or left alone.
 */
#include "imageproc/Minimizer.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace VDNB2
{
namespace
{
// Counts only the objectives that increment it, and covers the evaluations since the last call of
// With. The lambdas capture nothing, so they share this one counter.
int g_evaluations = 0;

MinimizerParams With(MinObjective objective)
{
    MinimizerParams params;
    params.objective = objective;
    g_evaluations = 0;
    return params;
}

// The count is fixed at construction and the values are filled in afterwards. An empty list would
// give an empty vector with Count() -1, not 0.
MinVector Values(std::initializer_list<double> values)
{
    MinVector v(static_cast<int32_t>(values.size()));
    int32_t i = 0;
    for (double value : values)
        v[i++] = value;
    return v;
}

const MinVector kNoParameters;

// Has its minimum 0 at x = 3. The exact values expected further down follow from it: 16 at x = 7
// and 9 at x = 6.
double Parabola(const MinVector& x, const MinVector&)
{
    ++g_evaluations;
    return (x[0] - 3.0) * (x[0] - 3.0);
}

TEST(MinVector, CountsZeroedValuesOrIsEmpty)
{
    for (int32_t n : {0, -5})
    {
        const MinVector v(n);
        EXPECT_EQ(v.Count(), -1);
        EXPECT_TRUE(v.Empty());
    }
    // Beyond the values kept inside the object the copy must still carry every value.
    for (int32_t n : {1, MinVector::kInlineCount, MinVector::kInlineCount + 3})
    {
        SCOPED_TRACE(n);
        MinVector v(n);
        ASSERT_EQ(v.Count(), n);
        for (int32_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(v[i], 0.0);
            // Distinct values that are never zero, so an element left at its initial zero or
            // copied to the wrong place shows up.
            v[i] = i + 0.5;
        }
        // Starts with two values, so the assignment has to change the count: down to 1 in the
        // first round and up in the last. The copy constructor is checked separately below.
        MinVector copy(2);
        copy = v;
        const MinVector constructed(v);
        ASSERT_EQ(copy.Count(), n);
        for (int32_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(copy[i], i + 0.5);
            EXPECT_EQ(constructed[i], i + 0.5);
        }
        copy.Clear();
        EXPECT_EQ(copy.Count(), -1);
    }
}

TEST(PowellMinimize, FindsTheMinimumOfOneVariableFunctions)
{
    struct Case
    {
        const char* what;
        MinObjective f;
        double start;
        double step;
        double xmin;
        double fmin;
        double tolerance; ///< of the point and of the value
    };
    // The skewed valley has slope exp(x - 5) - 1, which is zero at x = 5, where the value is 1 - 5
    // = -4. The kink has no slope at its minimum, x = -12, and starts 72 away from it.
    const Case cases[] = {
        {"parabola", &Parabola, 0.0, 0.5, 3.0, 0.0, 0.05},
        {"parabola from beyond, stepping back", &Parabola, 40.0, -2.0, 3.0, 0.0, 0.05},
        {"kink, far start", [](const MinVector& x, const MinVector&) { return std::fabs(x[0] + 12.0) + 4.0; }, 60.0,
         1.0, -12.0, 4.0, 0.1},
        {"skewed valley", [](const MinVector& x, const MinVector&) { return std::exp(x[0] - 5.0) - x[0]; }, 1.0, 0.1,
         5.0, 1.0 - 5.0, 0.05},
        // A minimum value of exactly -1.0 is a minimum like any other, not a failed line search.
        {"minimum value -1", [](const MinVector& x, const MinVector&) { return (x[0] - 8.0) * (x[0] - 8.0) - 1.0; },
         2.0, 0.5, 8.0, -1.0, 0.05},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MinVector out = Values({-99.0});
        const double result = PowellMinimize(With(c.f), Values({c.start}), Values({c.step}), kNoParameters, out);
        // The result alone cannot show success, since one case has a true minimum of -1.0. The
        // marker -99.0 replaced by the expected point does.
        ASSERT_EQ(out.Count(), 1);
        EXPECT_NEAR(out[0], c.xmin, c.tolerance);
        EXPECT_NEAR(result, c.fmin, c.tolerance);
    }
}

TEST(PowellMinimize, FindsTheMinimumOfACoupledQuadraticInThreeVariables)
{
    // The parameters are the centre of the bowl: there a, b and c vanish and 7 remains. The
    // products a * b and b * c tie the variables together, so minimizing once along each axis does
    // not generally reach the centre.
    const MinObjective bowl = [](const MinVector& x, const MinVector& p)
    {
        const double a = x[0] - p[0];
        const double b = x[1] - p[1];
        const double c = x[2] - p[2];
        return a * a + 4.0 * b * b + 2.0 * c * c + a * b - b * c + 7.0;
    };
    MinVector out;
    const double result =
        PowellMinimize(With(bowl), Values({0.0, 0.0, 0.0}), Values({1.0, 1.0, 1.0}), Values({2.0, -3.0, 5.0}), out);
    ASSERT_EQ(out.Count(), 3);
    EXPECT_NEAR(out[0], 2.0, 0.05);
    EXPECT_NEAR(out[1], -3.0, 0.05);
    EXPECT_NEAR(out[2], 5.0, 0.05);
    EXPECT_NEAR(result, 7.0, 1e-3);
}

TEST(PowellMinimize, MismatchedOrEmptyVectorsEmptyTheOutput)
{
    struct Case
    {
        const char* what;
        MinVector start;
        MinVector steps;
    };
    const Case cases[] = {
        {"two starts, one step", Values({1.0, 2.0}), Values({0.5})},
        {"one start, no steps", Values({1.0}), MinVector()},
        {"nothing", MinVector(), MinVector()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A filled output shows that bad input empties it, unlike a failed line search, which also
        // returns -1.0 but keeps the old values.
        MinVector out = Values({4.0});
        EXPECT_EQ(PowellMinimize(With(&Parabola), c.start, c.steps, kNoParameters, out), -1.0);
        EXPECT_TRUE(out.Empty());
    }
}

TEST(PowellMinimize, AZeroStepEndsAtTheStartWithItsValue)
{
    MinVector out;
    EXPECT_EQ(PowellMinimize(With(&Parabola), Values({7.0}), Values({0.0}), kNoParameters, out), 16.0);
    ASSERT_EQ(out.Count(), 1);
    EXPECT_EQ(out[0], 7.0);
}

TEST(PowellMinimize, AFlatFunctionEndsWithItsValue)
{
    MinVector out;
    const MinObjective flat = [](const MinVector&, const MinVector&) { return 5.0; };
    EXPECT_EQ(PowellMinimize(With(flat), Values({2.0}), Values({0.5}), kNoParameters, out), 5.0);
    ASSERT_EQ(out.Count(), 1);
    // Every point is a minimum here, so only a finite coordinate is required, not a particular
    // one.
    EXPECT_TRUE(std::isfinite(out[0]));
}

TEST(PowellMinimize, ALineWithoutMinimumFailsAfterACappedSearchAndLeavesTheOutput)
{
    struct Case
    {
        const char* what;
        MinObjective f;
    };
    // The comma operator counts the call and then yields the value. NaN makes every ordering
    // comparison false, so the search cannot depend on the values alone to stop.
    const Case cases[] = {
        {"falling line", [](const MinVector& x, const MinVector&) { return ++g_evaluations, -x[0]; }},
        {"falling ever faster", [](const MinVector& x, const MinVector&) { return ++g_evaluations, -x[0] * x[0]; }},
        {"not a number",
         [](const MinVector&, const MinVector&) { return ++g_evaluations, std::numeric_limits<double>::quiet_NaN(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MinVector out = Values({-42.0});
        const double result = PowellMinimize(With(c.f), Values({1.0}), Values({0.5}), kNoParameters, out);
        EXPECT_EQ(result, -1.0);
        ASSERT_EQ(out.Count(), 1);
        // Both falling functions are already -1.0 at the start x = 1, so the returned -1.0 is
        // ambiguous. The untouched -42.0 shows that the search failed.
        EXPECT_EQ(out[0], -42.0);
        EXPECT_LT(g_evaluations, 500);
    }
}

TEST(PowellMinimize, TheIterationLimitGivesZeroAndLeavesTheOutput)
{
    // Rosenbrock's valley needs far more than two iterations.
    const MinObjective valley = [](const MinVector& x, const MinVector&)
    {
        const double a = 1.0 - x[0];
        const double b = x[1] - x[0] * x[0];
        return a * a + 100.0 * b * b;
    };
    MinimizerParams params = With(valley);
    params.iterationLimit = 2;
    MinVector out = Values({9.0, 9.0});
    EXPECT_EQ(PowellMinimize(params, Values({-1.2, 1.0}), Values({0.1, 0.1}), kNoParameters, out), 0.0);
    // The valley's true minimum is also 0, at (1, 1), so the kept 9.0 values are what identify the
    // iteration limit.
    EXPECT_EQ(out[0], 9.0);
    EXPECT_EQ(out[1], 9.0);
}

TEST(BracketMinimum, EndsWithTheLowestValueBetweenTheOtherTwo)
{
    struct Case
    {
        double a;
        double b;
    };
    // Downhill, uphill (the points are exchanged), and a start far from the minimum that needs many steps.
    for (const Case& c : {Case{0.0, 1.0}, Case{5.0, 4.5}, Case{-500.0, -499.0}})
    {
        SCOPED_TRACE(c.a);
        MinVector a = Values({c.a});
        MinVector b = Values({c.b});
        MinVector cc(1);
        double fa = 0.0;
        double fb = 0.0;
        double fc = 0.0;
        ASSERT_TRUE(BracketMinimum(With(&Parabola), kNoParameters, a, b, cc, fa, fb, fc));
        EXPECT_LE(fb, fa);
        EXPECT_LE(fb, fc);
        // Positive only if b lies strictly between a and c, whichever way the bracket runs: a = 5,
        // b = 4, c = 2 gives (-1) * (-2) = 2.
        EXPECT_GT((b[0] - a[0]) * (cc[0] - b[0]), 0.0);
        // Exact equality holds only if each value was computed at the very point returned with it,
        // which matters if points are swapped or shifted along.
        EXPECT_EQ(fa, Parabola(a, kNoParameters));
        EXPECT_EQ(fb, Parabola(b, kNoParameters));
        EXPECT_EQ(fc, Parabola(cc, kNoParameters));
        EXPECT_TRUE((a[0] <= 3.0 && 3.0 <= cc[0]) || (cc[0] <= 3.0 && 3.0 <= a[0]));
    }
}

TEST(BracketMinimum, StopsAtTheStepLimitOnAFallingLine)
{
    const MinObjective falling = [](const MinVector& x, const MinVector&) { return ++g_evaluations, -x[0]; };
    MinimizerParams params = With(falling);
    params.bracketStepLimit = 10;
    MinVector a = Values({0.0});
    MinVector b = Values({1.0});
    MinVector c(1);
    double fa = 0.0;
    double fb = 0.0;
    double fc = 0.0;
    EXPECT_FALSE(BracketMinimum(params, kNoParameters, a, b, c, fa, fb, fc));
    // Allows three evaluations for the first three points and two for each of the ten steps, 23 in
    // all.
    EXPECT_LE(g_evaluations, 3 + 2 * 10);
}

TEST(GoldenSectionSearch, MovesAlongAVectorAndScalesTheDirectionToTheStep)
{
    // Two variables on the line (1, 1) + t (1, 2): the objective has its minimum at t = 2.
    const MinObjective f = [](const MinVector& x, const MinVector&)
    { return (x[0] - 3.0) * (x[0] - 3.0) + (x[1] - 5.0) * (x[1] - 5.0); };
    MinVector p = Values({1.0, 1.0});
    MinVector d = Values({1.0, 2.0});
    // The same vector p is both start and output, so the search must not lose the start while
    // writing the result. On return d holds the step taken, about (2, 4), which is t = 2 times (1,
    // 2).
    const double fmin = GoldenSectionSearch(With(f), p, kNoParameters, d, p);
    EXPECT_NEAR(fmin, 0.0, 1e-3);
    EXPECT_NEAR(p[0], 3.0, 0.03);
    EXPECT_NEAR(p[1], 5.0, 0.06);
    EXPECT_NEAR(d[0], 2.0, 0.03);
    EXPECT_DOUBLE_EQ(d[1], 2.0 * d[0]);
}

TEST(GoldenSectionSearch, AZeroDirectionReturnsTheValueAtTheStart)
{
    MinVector p = Values({6.0});
    MinVector d = Values({0.0});
    MinVector out = Values({0.0});
    EXPECT_EQ(GoldenSectionSearch(With(&Parabola), p, kNoParameters, d, out), 9.0);
    EXPECT_EQ(out[0], 6.0);
    EXPECT_EQ(d[0], 0.0);
}

TEST(GoldenSectionSearch, AMinimumAtTheOriginCannotMeetTheRelativeWidthAndFails)
{
    // The narrowing stops at a width relative to the points, which a bracket about 0 never reaches.
    const MinObjective f = [](const MinVector& x, const MinVector&) { return x[0] * x[0]; };
    MinVector p = Values({1.0});
    MinVector d = Values({0.5});
    MinVector out = Values({77.0});
    EXPECT_EQ(GoldenSectionSearch(With(f), p, kNoParameters, d, out), -1.0);
    EXPECT_EQ(out[0], 77.0);
    // On failure the direction keeps its length too; it is scaled only when a minimum is found.
    // The objective is never negative, so -1.0 cannot be one of its values.
    EXPECT_EQ(d[0], 0.5);
}
} // namespace
} // namespace VDNB2
