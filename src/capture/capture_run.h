/// jbmpattern-capture: the delay and error profile of one RTP stream of a
/// packet capture (pcap or pcapng through libpcap, or rtpdump).  Exit
/// statuses as jbmpattern's: 0; -2 when a file cannot be read, written or
/// used; -1 for a refused command line; 1 for a capture without a usable
/// stream.
#ifndef JBMPATTERN_CAPTURE_CAPTURE_RUN_H_
#define JBMPATTERN_CAPTURE_CAPTURE_RUN_H_

int run_jbmpattern_capture(int argc, char** argv);

#endif  // JBMPATTERN_CAPTURE_CAPTURE_RUN_H_
