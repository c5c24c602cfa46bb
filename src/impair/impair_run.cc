/*
 * Applies a delay and error profile to one RTP stream of a capture by reading the capture twice.
 * The first reading only counts, so that the stream can be chosen and its lowest number known; the
 * second looks up a profile line for each packet of that stream and drops it, writes it at once or
 * queues it until its arrival time. Both readings feed their packets to a stream table in the same
 * order and with the same settings, which is what lets a row found in the first name the same
 * stream in the second. impair() runs these steps and checks between them that the capture has not
 * changed.
 */
#include "impair/impair_run.h"

#include <getopt.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/files.h"
#include "base/options.h"
#include "base/output.h"
#include "impair/arrival_queue.h"
#include "impair/capture_writer.h"
#include "profile/value.h"
#include "profile/window_reader.h"
#include "profile/window_report.h"
#include "rtp/capture_file.h"
#include "rtp/rtp_stream.h"
#include "rtp/stream_choice.h"

namespace {

struct impair_settings {
  const char* profile = nullptr;  ///< -i
  const char* capture = nullptr;
  const char* out = nullptr;      ///< -o; standard output without it
  uint64_t shift = 0;             ///< -s: the profile line of the stream's first number
  stream_choice choice;
  uint32_t clock_rate = 0;        ///< -r, for the restart rule
  bool drop_others = false;       ///< --others drop
};

void print_impair_usage(output& out) {
  print(out,
        "usage: jbmpattern-impair -i PROFILE [-s SHIFT] [-S SSRC] [-P PORT] [--stream K]\n"
        "                         [-r HZ] [--others keep|drop] [-o FILE] CAPTURE\n"
        "Write the capture a receiver would have made of a clean one (a pcap, pcapng or\n"
        "rtpdump capture made at the sender): each packet of the stream dropped where\n"
        "its profile line is -1, or delayed by its line's ms.\n"
        "  -i, --profile PROFILE    the delay and error profile\n"
        "  -s, --shift SHIFT        the profile line of the stream's first number, from 0 (0)\n"
        "  -S, --ssrc SSRC          the stream of this SSRC (decimal or 0x-hex)\n"
        "  -P, --port PORT          the stream on this UDP port (either end)\n"
        "                           (of those that match, the one with the most packets)\n"
        "      --stream K           the stream of row K of jbmpattern-capture --list\n"
        "  -r, --clock-rate HZ      the RTP clock rate, for the restart rule\n"
        "      --others keep|drop   the other frames: as they were (keep), or left out\n"
        "  -o, --output FILE        the capture (standard output)\n"
        "  -h, --help               print this text (-? too)\n"
        "  -V, --version            print the version\n");
}

parsed parse(int argc, char** argv, impair_settings& s) {
  // Values from 256 up cannot collide with the option letters, which are single characters.
  enum : int { kStream = 256, kOthers };
  static const option kOptions[] = {
      {"profile", required_argument, nullptr, 'i'}, {"shift", required_argument, nullptr, 's'},
      {"ssrc", required_argument, nullptr, 'S'},    {"port", required_argument, nullptr, 'P'},
      {"stream", required_argument, nullptr, kStream},
      {"clock-rate", required_argument, nullptr, 'r'},
      {"others", required_argument, nullptr, kOthers},
      {"output", required_argument, nullptr, 'o'},  {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0}};
  start_options();
  for (int c; (c = next_sibling_option(argc, argv, "i:s:S:P:r:o:h?V", kOptions)) != -1;) {
    uint64_t v;
    switch (c) {
      case 'i': s.profile = optarg; break;
      case 's':
        if (!whole_number(optarg, UINT32_MAX, s.shift))
          return refuse("bad -s: give the profile line of the first packet, from 0: ", optarg);
        break;
      case 'S':
        if (!ssrc_number(optarg, s.choice.ssrc))
          return refuse("bad -S: give the SSRC in decimal or as 0x-hex: ", optarg);
        s.choice.ssrc_given = true;
        break;
      case 'P':
        if (!whole_number(optarg, 65535, v))
          return refuse("bad -P: give a UDP port, 0 to 65535: ", optarg);
        s.choice.port = int(v);
        break;
      case kStream:
        if (!whole_number(optarg, INT32_MAX, v) || v == 0)
          return refuse("bad --stream: give a row of the list, from 1: ", optarg);
        // Rows are given from 1 and kept from 0: --stream 1 becomes row 0, which the check after
        // the loop still counts as given.
        s.choice.row = int64_t(v) - 1;
        break;
      case 'r':
        if (!whole_number(optarg, 100000000, v) || v == 0)
          return refuse("bad -r: give the clock rate in Hz: ", optarg);
        s.clock_rate = uint32_t(v);
        break;
      case kOthers:
        if (strcmp(optarg, "keep") != 0 && strcmp(optarg, "drop") != 0)
          return refuse("bad --others: give keep or drop: ", optarg);
        s.drop_others = strcmp(optarg, "drop") == 0;
        break;
      case 'o': s.out = optarg; break;
      case 'h': print_impair_usage(standard_output()); return parsed::done;
      case 'V': return print_version("jbmpattern-impair");
      default: return parsed::refused;  // getopt has said why
    }
  }
  if (!s.profile) return refuse("no profile: give one with -i");
  if (s.choice.row >= 0 && (s.choice.ssrc_given || s.choice.port >= 0))
    return refuse("--stream names one row: leave out -S and -P");
  if (optind == argc) return refuse("no capture given");
  if (optind + 1 < argc) return refuse("unexpected operand: ", argv[optind + 1]);
  s.capture = argv[optind];
  return parsed::run;
}

// Every line of the profile, checked as every pass checks a value; false
// after its message, with the run's status in `status`.
bool read_profile_lines(int fd, const char* path, std::vector<int16_t>& lines, int& status) {
  static static_read_buffer<kReadBufferBytes> storage;
  window_reader r;
  init_reader(r, fd, storage.buffer());
  struct line_sink {
    std::vector<int16_t>* lines;
    bool out_of_range;
    bool operator()(int32_t v, uint32_t) {
      // The range is checked before the value is narrowed to 16 bits, so no value is stored that
      // the profile rules refuse.
      if (!in_range(v)) {
        out_of_range = true;
        return false;
      }
      lines->push_back(int16_t(v));
      return true;
    }
  } sink{&lines, false};
  uint32_t left = UINT32_MAX;
  lines_end end = read_lines(r, left, sink);
  if (sink.out_of_range) {
    status = report_window_result({window_error::out_of_range, uint32_t(lines.size() + 1)}, path,
                                  nullptr);
    return false;
  }
  if (end == lines_end::read_error) {
    print_error("unable to read %s\n", path);
    status = status_failed;
    return false;
  }
  // An empty profile must stop here: impair_frame() takes the line number modulo the number of
  // lines, which would divide by zero.
  if (lines.empty()) {
    print_error("no value in %s: a profile holds one a line\n", path);
    status = status_stopped;
    return false;
  }
  return true;
}

// The first reading: every part of every stream counted, no packet kept.
bool count_streams(void* context, const captured_frame& f) {
  if (f.kind == frame_kind::rtp) add_packet(*static_cast<stream_table*>(context), f.packet, f.time_ns);
  return true;
}

// What the second reading does with each frame.
struct impairing {
  const impair_settings* s;
  const std::vector<int16_t>* profile;
  stream_table table;        ///< made again as the first reading made it
  size_t chosen = 0;         ///< the stream's row
  int64_t first = 0;         ///< its lowest extended number
  capture_writer writer;
  arrival_queue waiting;
  uint64_t kept = 0, dropped = 0, reordered = 0;
  // Lower than any number, so the first packet written is never counted as reordered.
  int64_t highest_written = INT64_MIN;

  void write(int64_t arrival_ns, int64_t sequence, const uint8_t* data, uint32_t captured,
             uint32_t length) {
    // Other frames come with -1 and leave the count alone. A packet counts as reordered when a
    // higher number has already been written: written as 0, 2, 1, the packet 1 counts once; a
    // repeat of the highest number does not count.
    if (sequence >= 0) {
      if (sequence < highest_written) ++reordered;
      if (sequence > highest_written) highest_written = sequence;
    }
    write_captured(writer, arrival_ns, data, captured, length);
  }
  // Every waiting frame that arrives by `time_ns`, in order.
  void write_waiting(int64_t time_ns) {
    while (!waiting.empty() && waiting.front().arrival_ns <= time_ns) {
      // A reference into the queue's slot, so the frame is written before pop() frees that slot.
      const waiting_frame& w = waiting.front();
      write(w.arrival_ns, w.sequence, w.data.data(), uint32_t(w.data.size()), w.length);
      waiting.pop();
    }
  }
};

// Handles one frame of the second reading. True asks for the next frame; false, once a write has
// failed, ends the reading early.
bool impair_frame(void* context, const captured_frame& f) {
  impairing& m = *static_cast<impairing*>(context);
  // Frames are read in the order of their capture: what arrives by this
  // one's time leaves before it.
  m.write_waiting(f.time_ns);
  bool ours = false;
  int64_t sequence = -1;
  if (f.kind == frame_kind::rtp) {
    // Packets of every stream go into the table, not just those of the chosen one: leaving some
    // out could shift the rows and the extended numbers away from those of the first reading.
    packet_place place = add_packet(m.table, f.packet, f.time_ns);
    ours = place.part == m.chosen;
    // Counted from the stream's lowest number, so it is 0 for that packet even if it was not the
    // first one captured. For a packet of another stream it means nothing and is not used.
    sequence = place.sequence - m.first;
  }
  if (!ours) {
    // Other frames keep their own time, and whatever arrives by then has just been written, so the
    // output stays in time order.
    if (!m.s->drop_others) m.write(f.time_ns, -1, f.data, f.captured, f.length);
    return !m.writer.out.failed;
  }
  const std::vector<int16_t>& lines = *m.profile;
  // The profile starts again at its end: with 5 lines and a shift of 3, number 4 takes (3 + 4) % 5
  // = 2, the third line. Numbers missing from the capture still use up their lines, since the line
  // follows the number and not the count of packets.
  int32_t delay = lines[size_t((m.s->shift + uint64_t(sequence)) % lines.size())];
  if (delay == kLostMarker) {
    ++m.dropped;
    return true;
  }
  ++m.kept;
  // Milliseconds to nanoseconds: a line of 20 adds 20000000.
  int64_t arrival = f.time_ns + int64_t(delay) * 1000000;
  // Without a delay the packet can skip the queue: all that arrives by its time has left already,
  // and what still waits arrives later.
  if (delay == 0)
    m.write(arrival, sequence, f.data, f.captured, f.length);
  else
    m.waiting.push(arrival, f.number, sequence, f.data, f.captured, f.length);
  return !m.writer.out.failed;
}

// A capture that is read twice: opened once, its descriptor kept for the
// second reading, and one more to watch it with.
struct capture_input {
  open_capture first;
  int again = -1, watch = -1;
  file_state state;
  ~capture_input() {
    if (again >= 0) close(again);
    if (watch >= 0) close(watch);
  }
};

int impair(int argc, char** argv) {
  impair_settings s;
  parsed p = parse(argc, argv, s);
  if (p != parsed::run) return parse_end_status(p, print_impair_usage);

  // Every file is opened before anything is read or written.
  struct stat inputs[2];
  int profile_fd = open_profile(s.profile, inputs[1]);
  if (profile_fd < 0) return status_failed;
  capture_input capture;
  if (!open_capture_file(s.capture, capture.first)) {
    close(profile_fd);
    return status_failed;
  }
  const char* name = capture.first.name;
  inputs[0] = capture.first.st;
  if (!S_ISREG(inputs[0].st_mode)) {
    print_error("unable to read %s: it is read twice, so it must be a file, not a pipe\n", name);
    close(profile_fd);
    return status_failed;
  }
  // The copies share one file position with the descriptor they come from, so the first reading
  // moves them too and the second has to seek back to the start.
  capture.again = dup(fileno(capture.first.file));
  capture.watch = dup(fileno(capture.first.file));
  // Remembered before the first reading; both later checks for a changed file compare with this.
  capture.state = state_of(inputs[0]);
  int fd = 1;
  bool named = s.out && strcmp(s.out, "-") != 0;
  if (!named && isatty(1)) {
    close(profile_fd);
    print_error("refusing to write a capture to a terminal: give -o or redirect standard output\n");
    print_text_error(print_impair_usage);
    return status_invalid;
  }
  if (named ? (fd = open_output(s.out, inputs, 2)) < 0
            : !standard_output_is_no_input(inputs, 2)) {
    close(profile_fd);
    return status_failed;
  }
  const char* out_name = named ? s.out : "standard output";
  // Returns after this point pass their status through end(), so that a named output is finished
  // on failure as well as on success; standard output is left as it is.
  auto end = [&](int status) { return named ? finish_output(fd, s.out, status) : status; };

  now_busy_with("read", s.profile);
  std::vector<int16_t> lines;
  int status = status_ok;
  bool read = read_profile_lines(profile_fd, s.profile, lines, status);
  close(profile_fd);
  if (!read) return end(status);

  // The first reading finds the stream as jbmpattern-capture finds it.
  now_busy_with("read", name);
  // Static, so it outlives the call and must be set back before use, or a second call would start
  // with old counts and an old table. Its pointers to `s` and `lines` hold only until impair()
  // returns.
  static impairing m;
  m = impairing();
  m.s = &s;
  m.profile = &lines;
  stream_table counted;
  counted.clock_rate = s.clock_rate;
  counted.keep.none = true;
  frame_counts frames;
  capture_format format;
  FILE* file = capture.first.file;
  capture.first.file = nullptr;  // read_capture_frames() closes it
  capture_result first = read_capture_frames(file, name, counted.origin, format, frames,
                                             count_streams, &counted);
  if (!first.ok) {
    print_error("%s\n", first.message);
    return end(status_failed);
  }
  stream_match chosen = choose_stream(counted, s.choice);
  std::string said = choice_message(counted, chosen, s.choice, name, frames,
                                    "jbmpattern-capture --list");
  // A message does not by itself mean failure: it is printed whenever there is one, and only a
  // negative row stops the run.
  if (!said.empty()) print_error("%s", said.c_str());
  if (chosen.chosen < 0) return end(status_stopped);
  // A reference into `counted`, read again for the closing summary, so that table must stay
  // unchanged until then.
  const rtp_stream& stream = counted.streams[size_t(chosen.chosen)];
  m.chosen = size_t(chosen.chosen);
  m.first = lowest_sequence_of(stream);
  // The span from lowest to highest, both included, whether or not every packet was captured: 100
  // to 149 makes 50 numbers. A stream without a state has its first raw number stand in for the
  // highest.
  int64_t numbers = (stream.state ? stream.state->highest : stream.first_raw_sequence) - m.first + 1;

  // The second reading writes it.
  if (lseek(capture.again, 0, SEEK_SET) != 0 || !file_unchanged(capture.again, capture.state)) {
    print_error("unable to read %s: it changed during the run\n", name);
    return end(status_failed);
  }
  FILE* again = fdopen(capture.again, "rb");
  if (!again) throw std::bad_alloc();
  // The stream from fdopen() owns the descriptor now; clearing it keeps the destructor from
  // closing it a second time. `watch` stays open for the check after the reading.
  capture.again = -1;
  // The same clock rate and origin as in the first reading, so that restarts are judged alike and
  // the chosen row and lowest number still fit.
  m.table.clock_rate = s.clock_rate;
  m.table.keep.none = true;
  m.table.origin = counted.origin;
  static char storage[256 * 1024];
  start_capture(m.writer, fd, storage, sizeof storage, format, counted.origin);
  frame_counts frames_again;
  capture_format format_again;
  time_origin origin = counted.origin;
  capture_result second = read_capture_frames(again, name, origin, format_again, frames_again,
                                              impair_frame, &m);
  now_busy_with("write", out_name);
  // Looked at before the reading's own result, because a failed write is what makes impair_frame()
  // stop the reading, and the message should name the output.
  if (m.writer.out.failed) {
    print_error("unable to write %s\n", out_name);
    return end(status_failed);
  }
  if (!second.ok) {
    print_error("%s\n", second.message);
    return end(status_failed);
  }
  // The second reading must have met as many frames as the first, in a file whose state is still
  // the one noted at the start; otherwise the chosen row and the numbers may not belong to what
  // was read.
  if (frames_again.frames != frames.frames || !file_unchanged(capture.watch, capture.state)) {
    print_error("unable to read %s: it changed during the run\n", name);
    return end(status_failed);
  }
  if (second.cut_short)
    print_error("%s: cut short after %llu packets\n", name, (unsigned long long)frames.frames);
  // No later frame will come to push out those still waiting, so a limit beyond any arrival
  // empties the queue, in order.
  m.write_waiting(INT64_MAX);
  if (!flush_output(m.writer.out)) {
    print_error("unable to write %s\n", out_name);
    return end(status_failed);
  }
  // Finishing a named file can fail too, so the summary waits for its status and is printed only
  // for a complete output.
  status = end(status_ok);
  if (status != status_ok) return status;

  char from[64], to[64];
  format_endpoint(stream.source, from, sizeof from);
  format_endpoint(stream.destination, to, sizeof to);
  bool wrapped = s.shift + uint64_t(numbers) > lines.size();
  print_error("stream 0x%08x %s -> %s: %llu packets kept, %llu dropped, %llu delayed past a "
              "later one; %zu profile lines for %lld numbers from line %llu%s%s\n",
              stream.ssrc, from, to, (unsigned long long)m.kept, (unsigned long long)m.dropped,
              (unsigned long long)m.reordered, lines.size(), (long long)numbers,
              (unsigned long long)(s.shift % lines.size() + 1), wrapped ? ", wrapped" : "",
              format.form == capture_format::kind::pcapng ? "; pcapng written as pcap" : "");
  return status;
}

}  // namespace

// The std::bad_alloc that impair() throws when fdopen() fails comes out through guarded_run().
int run_jbmpattern_impair(int argc, char** argv) {
  return guarded_run([&] { return impair(argc, argv); });
}
