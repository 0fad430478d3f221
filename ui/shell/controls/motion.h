#pragma once
// Every animation of the window takes its duration from here, so that tests can turn all of them
// off in one place (a scale of 0 makes each animation jump to its end at once).

namespace pelidorn::motion {

// The duration to use for an animation whose designed length is nominalMs.
int durationMs(int nominalMs);

double animationScale();
void setAnimationScale(double scale);

// Turns animations off for its lifetime (tests).
class ScopedNoAnimations {
public:
    ScopedNoAnimations() : m_saved(animationScale()) { setAnimationScale(0); }
    ~ScopedNoAnimations() { setAnimationScale(m_saved); }
    ScopedNoAnimations(const ScopedNoAnimations &) = delete;
    ScopedNoAnimations &operator=(const ScopedNoAnimations &) = delete;

private:
    double m_saved;
};

} // namespace pelidorn::motion
