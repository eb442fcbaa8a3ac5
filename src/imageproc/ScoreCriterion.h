#pragma once
// One weighted criterion of a detector's scoring. The detector writes the measured, normalised and tested
// values; the minimum, maximum and weight are armed when it is reset or rescaled. A candidate's score is the
// product of the scores of its criteria.
#include <cstdint>

namespace VDNB2
{
struct ScoreCriterion
{
    double measured = 0.0;
    double normalised = 0.0;
    double tested = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    double weight = 0.0;
    double score = 0.0;

    /// Sets the bounds and weight.
    void Arm(double minimumValue, double maximumValue, double weightValue)
    {
        minimum = minimumValue;
        maximum = maximumValue;
        weight = weightValue;
    }

    /// Scores the values set and returns the score: 1 with weight 0; 0 when the tested value lies outside
    /// [minimum, maximum] (a value that is not a number lies outside); else (normalised - 1) x weight + 1 for
    /// a weight below 1, which softens the criterion, and normalised x weight for a weight of 1 or more.
    double Evaluate()
    {
        if (weight == 0.0)
        {
            score = 1.0;
        }
        else if (!(tested >= minimum && tested <= maximum))
        {
            score = 0.0;
        }
        else if (weight < 1.0)
        {
            score = (normalised - 1.0) * weight + 1.0;
        }
        else
        {
            score = normalised * weight;
        }
        return score;
    }

    /// Sets the three values and scores them.
    double Evaluate(double measuredValue, double normalisedValue, double testedValue)
    {
        measured = measuredValue;
        normalised = normalisedValue;
        tested = testedValue;
        return Evaluate();
    }

    bool operator==(const ScoreCriterion&) const = default;
};
} // namespace VDNB2
