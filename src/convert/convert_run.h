/// jbmpattern-convert: an error pattern from one form into another
/// (convert/pattern_forms.h), or its statistics, from a file or standard
/// input to a file or standard output.
///
///   jbmpattern-convert [-I FORM] -O FORM [--big-endian] [IN [OUT]]
///   jbmpattern-convert [-I FORM] --stats [IN]
///
/// Exit statuses as jbmpattern's: 0; 1 for input that is not a pattern of
/// the form ("not a %s pattern: byte %llu of %s"); -2 when a file cannot be
/// opened, read or written; -1 for a refused command line.
#ifndef JBMPATTERN_CONVERT_CONVERT_RUN_H_
#define JBMPATTERN_CONVERT_CONVERT_RUN_H_

int run_jbmpattern_convert(int argc, char** argv);

#endif  // JBMPATTERN_CONVERT_CONVERT_RUN_H_
