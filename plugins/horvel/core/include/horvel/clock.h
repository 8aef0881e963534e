#pragma once
// The two clocks of the plug-in, behind one seam that tests set: the steady clock for
// schedules (seconds) and the wall clock for the work log (unix seconds). Reading either
// is allocation- and lock-free, so the audio thread may read the steady one.
namespace horvel::clock {

using Source = double (*)();

double Steady();
double Wall();
// Replaces both sources (null: the system clocks again). Not for use while audio runs.
void Set(Source steady, Source wall);

}  // namespace horvel::clock
