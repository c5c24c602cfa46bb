/// jbmpattern-impair: a clean capture (one made at the sender) through a
/// delay and error profile, written as the capture the receiver would have
/// made: each packet of the chosen stream dropped where its profile line is
/// -1, or delayed by its line's ms, exactly; every other frame as it was
/// (or left out).  The way back from a profile to packets.
#ifndef JBMPATTERN_IMPAIR_IMPAIR_RUN_H_
#define JBMPATTERN_IMPAIR_IMPAIR_RUN_H_

/// The whole run: parses `argv`, writes the capture and its summary, and
/// returns the exit status.
int run_jbmpattern_impair(int argc, char** argv);

#endif  // JBMPATTERN_IMPAIR_IMPAIR_RUN_H_
