// SPDX-License-Identifier: MIT
/* The C interface from C: each call's main path and its errors, through libnodepart.so. The
 * group cases run on a groups.conf of the test's own, with upcall sources as groups.conf(5)
 * describes them; the expected sets are those ClusterShell's nodeset gives for the same file. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nodepart.h"

static const char* current_case = "";

static void fail(const char* file, int line, const char* format, ...) {
  va_list args;
  fprintf(stderr, "%s:%d: [%s] ", file, line, current_case);
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  abort();
}

#define CHECK(cond)                                     \
  do {                                                  \
    if (!(cond)) fail(__FILE__, __LINE__, "%s", #cond); \
  } while (0)
#define CHECK_STATUS(got, want)                                                              \
  do {                                                                                       \
    const nodepart_status got_ = (got);                                                      \
    if (got_ != (want)) {                                                                    \
      fail(__FILE__, __LINE__, "%s is %s, not %s", #got, nodepart_status_name(got_), #want); \
    }                                                                                        \
  } while (0)
#define CHECK_TEXT(got, want)                                                                    \
  do {                                                                                           \
    const char* got_ = (got);                                                                    \
    const char* want_ = (want);                                                                  \
    if (got_ == NULL || strcmp(got_, want_) != 0) {                                              \
      fail(__FILE__, __LINE__, "%s is \"%s\", not \"%s\"", #got, got_ ? got_ : "(null)", want_); \
    }                                                                                            \
  } while (0)

/* The folded text of `set` into a fresh buffer the caller frees, through the size query. */
static char* folded(const nodepart_nodeset* set) {
  size_t needed = 0;
  /* No buffer has no room even for the NUL. */
  CHECK_STATUS(nodepart_nodeset_fold(set, NULL, 0, &needed, NULL), NODEPART_ERR_BUFFER_TOO_SMALL);
  char* text = malloc(needed + 1);
  CHECK(text != NULL);
  size_t again = 0;
  CHECK_STATUS(nodepart_nodeset_fold(set, text, needed + 1, &again, NULL), NODEPART_OK);
  CHECK(again == needed && strlen(text) == needed);
  return text;
}

static void check_fold(const nodepart_nodeset* set, const char* want) {
  char* text = folded(set);
  CHECK_TEXT(text, want);
  free(text);
}

static nodepart_nodeset* parsed(const char* expression, nodepart_resolver* groups) {
  nodepart_nodeset* set = NULL;
  char* message = NULL;
  const nodepart_status status = nodepart_nodeset_parse(expression, groups, &set, NULL, &message);
  if (status != NODEPART_OK) fail(__FILE__, __LINE__, "parse \"%s\": %s", expression, message);
  CHECK(message == NULL);
  return set;
}

/* ---- Parsing, without and with groups ---- */

struct parse_case {
  const char* expression;
  int with_groups;
  nodepart_status status;
  const char* fold;    /* on success */
  uint64_t count;      /* on success */
  size_t offset;       /* on failure */
  const char* message; /* on failure: a part of the message */
};

static void test_parse(nodepart_resolver* groups) {
  static const struct parse_case cases[] = {
      {"n[1-4],m[01-02]!n3", 0, NODEPART_OK, "m[01-02],n[1-2,4]", 5, 0, NULL},
      {"n[1-10/2]", 0, NODEPART_OK, "n[1,3,5,7,9]", 5, 0, NULL},
      {"n[1-3]&n[2-9]", 0, NODEPART_OK, "n[2-3]", 2, 0, NULL},
      {"n[1-3]^n[2-4]", 0, NODEPART_OK, "n[1,4]", 2, 0, NULL},
      {"", 0, NODEPART_OK, "", 0, 0, NULL},
      {"n[1-", 0, NODEPART_ERR_PARSE, NULL, 0, 1, "unbalanced bracket"},
      {"n1,m[3-1]", 0, NODEPART_ERR_PARSE, NULL, 0, 5, "reversed range"},
      {"n[1-2]]", 0, NODEPART_ERR_PARSE, NULL, 0, 6, "unbalanced bracket"},
      {"n[1-20000000]", 0, NODEPART_ERR_LIMIT, NULL, 0, 0, "limit"},
      {"@rack1", 0, NODEPART_ERR_PARSE, NULL, 0, 0, "reserved character"},
      {"@rack1", 1, NODEPART_OK, "n[1-4]", 4, 0, NULL},
      {"@all!@rack2", 1, NODEPART_OK, "n[1-2]", 2, 0, NULL},
      {"@other:g1,n1", 1, NODEPART_OK, "n1,x[1-2]", 3, 0, NULL},
      /* A group its source does not have is the empty set, as in nodeset. */
      {"@nosuch", 1, NODEPART_OK, "", 0, 0, NULL},
      {"n1,@nosrc:g", 1, NODEPART_ERR_UNKNOWN_SOURCE, NULL, 0, 3, "no such group source"},
      {"@cyc:loop", 1, NODEPART_ERR_GROUP, NULL, 0, 0, "a group names itself"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const struct parse_case* c = &cases[i];
    current_case = c->expression;
    nodepart_nodeset* set = NULL;
    char* message = NULL;
    size_t offset = 0;
    CHECK_STATUS(nodepart_nodeset_parse(c->expression, c->with_groups ? groups : NULL, &set,
                                        &offset, &message),
                 c->status);
    if (c->status == NODEPART_OK) {
      CHECK(set != NULL && message == NULL && offset == NODEPART_NO_OFFSET);
      check_fold(set, c->fold);
      uint64_t count = 0;
      CHECK_STATUS(nodepart_nodeset_count(set, &count, NULL), NODEPART_OK);
      CHECK(count == c->count);
      nodepart_nodeset_free(set);
    } else {
      CHECK(set == NULL); /* left as it was */
      CHECK(message != NULL && strstr(message, c->message) != NULL);
      if (c->status == NODEPART_ERR_PARSE || c->status == NODEPART_ERR_UNKNOWN_SOURCE) {
        CHECK(offset == c->offset);
      }
      nodepart_message_free(message);
    }
  }
  /* A name of more numbers than the library reads. */
  current_case = "too many numbers";
  char name[2 * 300 + 1];
  for (size_t i = 0; i < 300; ++i) memcpy(name + 2 * i, "a1", 2);
  name[sizeof name - 1] = '\0';
  nodepart_nodeset* set = NULL;
  CHECK_STATUS(nodepart_nodeset_parse(name, NULL, &set, NULL, NULL), NODEPART_ERR_LIMIT);
  CHECK(set == NULL);
}

/* ---- Names, copies, counts, the i-th name ---- */

static void test_from_names(void) {
  current_case = "from names";
  const char* names[] = {"n2", "n1", "m3", "n2"};
  nodepart_nodeset* set = NULL;
  CHECK_STATUS(nodepart_nodeset_from_names(names, 4, &set, NULL, NULL), NODEPART_OK);
  check_fold(set, "m3,n[1-2]");
  nodepart_nodeset_free(set);

  set = NULL;
  CHECK_STATUS(nodepart_nodeset_from_names(NULL, 0, &set, NULL, NULL), NODEPART_OK);
  check_fold(set, "");
  nodepart_nodeset_free(set);

  /* Texts that are not one name, and a NULL among them, at their index. */
  const struct {
    const char* names[3];
    nodepart_status status;
    size_t index;
  } refused[] = {
      {{"n1", "n[2]", "n3"}, NODEPART_ERR_NOT_A_NAME, 1},
      {{"n1", "n2", "@g"}, NODEPART_ERR_NOT_A_NAME, 2},
      {{" n1", "n2", "n3"}, NODEPART_ERR_NOT_A_NAME, 0},
      {{"n1", NULL, "n3"}, NODEPART_ERR_INVALID_ARGUMENT, 1},
  };
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    set = NULL;
    size_t index = 0;
    char* message = NULL;
    CHECK_STATUS(nodepart_nodeset_from_names(refused[i].names, 3, &set, &index, &message),
                 refused[i].status);
    CHECK(set == NULL && index == refused[i].index && message != NULL);
    nodepart_message_free(message);
  }
}

static void test_copy_and_names(void) {
  current_case = "copy and the i-th name";
  nodepart_nodeset* set = parsed("n[9-11],m2,n[01-02]", NULL);
  nodepart_nodeset* copy = NULL;
  CHECK_STATUS(nodepart_nodeset_copy(set, &copy, NULL), NODEPART_OK);
  nodepart_nodeset_free(set); /* the copy is independent */
  check_fold(copy, "m2,n[9,01-02,10-11]");

  /* Every name by index, in nodeset -e's order. */
  uint64_t count = 0;
  CHECK_STATUS(nodepart_nodeset_count(copy, &count, NULL), NODEPART_OK);
  char listed[128] = "";
  for (uint64_t i = 0; i < count; ++i) {
    char name[16];
    size_t needed = 0;
    CHECK_STATUS(nodepart_nodeset_name_at(copy, i, name, sizeof name, &needed, NULL), NODEPART_OK);
    CHECK(needed == strlen(name));
    if (i > 0) strcat(listed, " ");
    strcat(listed, name);
  }
  CHECK_TEXT(listed, "m2 n9 n01 n02 n10 n11");

  /* Past the last name, and far past it. */
  const uint64_t past[] = {count, count + 1, UINT64_MAX};
  for (size_t i = 0; i < sizeof past / sizeof past[0]; ++i) {
    char name[16] = "unchanged";
    char* message = NULL;
    CHECK_STATUS(nodepart_nodeset_name_at(copy, past[i], name, sizeof name, NULL, &message),
                 NODEPART_ERR_OUT_OF_RANGE);
    CHECK_TEXT(name, "unchanged");
    CHECK(message != NULL && strstr(message, "index") != NULL);
    nodepart_message_free(message);
  }
  nodepart_nodeset_free(copy);

  /* Counts in 64 bits: 500 patterns of 10^7 names each, every one under the parse limit. */
  current_case = "64-bit count";
  nodepart_nodeset* big = parsed("", NULL);
  for (int i = 0; i < 500; ++i) {
    char expression[32];
    snprintf(expression, sizeof expression, "p%03d-[0-9999999]", i);
    nodepart_nodeset* part = parsed(expression, NULL);
    CHECK_STATUS(nodepart_nodeset_update(big, NODEPART_UNION, part, NULL), NODEPART_OK);
    nodepart_nodeset_free(part);
  }
  uint64_t big_count = 0;
  CHECK_STATUS(nodepart_nodeset_count(big, &big_count, NULL), NODEPART_OK);
  CHECK(big_count == UINT64_C(5000000000));
  char last[16];
  CHECK_STATUS(nodepart_nodeset_name_at(big, big_count - 1, last, sizeof last, NULL, NULL),
               NODEPART_OK);
  CHECK_TEXT(last, "p499-9999999");
  nodepart_nodeset_free(big);
}

/* ---- Folding into short buffers ---- */

static void test_fold_buffers(void) {
  current_case = "fold buffers";
  nodepart_nodeset* set = parsed("n[1-4],m1", NULL); /* "m1,n[1-4]": 9 bytes */
  const struct {
    size_t size;
    nodepart_status status;
    const char* text;
  } cases[] = {
      {1, NODEPART_ERR_BUFFER_TOO_SMALL, ""},
      {4, NODEPART_ERR_BUFFER_TOO_SMALL, "m1,"},
      {9, NODEPART_ERR_BUFFER_TOO_SMALL, "m1,n[1-4"},
      {10, NODEPART_OK, "m1,n[1-4]"},
      {32, NODEPART_OK, "m1,n[1-4]"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char buffer[32];
    memset(buffer, 'x', sizeof buffer);
    size_t needed = 0;
    char* message = NULL;
    CHECK_STATUS(nodepart_nodeset_fold(set, buffer, cases[i].size, &needed, &message),
                 cases[i].status);
    CHECK(needed == 9);
    CHECK_TEXT(buffer, cases[i].text);
    CHECK(cases[i].size == sizeof buffer || buffer[cases[i].size] == 'x'); /* nothing past it */
    CHECK((message != NULL) == (cases[i].status != NODEPART_OK));
    nodepart_message_free(message);
  }
  /* The same for a name. */
  char name[3];
  size_t needed = 0;
  CHECK_STATUS(nodepart_nodeset_name_at(set, 1, name, sizeof name, &needed, NULL), NODEPART_OK);
  CHECK(needed == 2);
  CHECK_TEXT(name, "n1");
  CHECK_STATUS(nodepart_nodeset_name_at(set, 1, name, 2, &needed, NULL),
               NODEPART_ERR_BUFFER_TOO_SMALL);
  CHECK(needed == 2);
  CHECK_TEXT(name, "n");
  nodepart_nodeset_free(set);
}

/* ---- The four operations ---- */

static void test_operations(void) {
  const struct {
    nodepart_op op;
    const char* name;
    const char* result; /* n[1-6] op (n[4-9],m1) */
    const char* self;   /* n[1-6] op n[1-6] */
  } cases[] = {
      {NODEPART_UNION, "union", "m1,n[1-9]", "n[1-6]"},
      {NODEPART_INTERSECTION, "intersection", "n[4-6]", "n[1-6]"},
      {NODEPART_DIFFERENCE, "difference", "n[1-3]", ""},
      {NODEPART_SYMMETRIC_DIFFERENCE, "symmetric difference", "m1,n[1-3,7-9]", ""},
  };
  nodepart_nodeset* b = parsed("n[4-9],m1", NULL);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    current_case = cases[i].name;
    nodepart_nodeset* a = parsed("n[1-6]", NULL);
    nodepart_nodeset* made = NULL;
    CHECK_STATUS(nodepart_nodeset_combine(a, cases[i].op, b, &made, NULL), NODEPART_OK);
    check_fold(made, cases[i].result);
    check_fold(a, "n[1-6]"); /* its operands unchanged */
    check_fold(b, "m1,n[4-9]");
    CHECK_STATUS(nodepart_nodeset_update(a, cases[i].op, b, NULL), NODEPART_OK);
    check_fold(a, cases[i].result);
    nodepart_nodeset_free(a);
    nodepart_nodeset_free(made);

    nodepart_nodeset* self = parsed("n[1-6]", NULL);
    CHECK_STATUS(nodepart_nodeset_update(self, cases[i].op, self, NULL), NODEPART_OK);
    check_fold(self, cases[i].self);
    nodepart_nodeset_free(self);
  }
  current_case = "unknown operation";
  nodepart_nodeset* made = NULL;
  char* message = NULL;
  CHECK_STATUS(nodepart_nodeset_combine(b, (nodepart_op)7, b, &made, &message),
               NODEPART_ERR_INVALID_ARGUMENT);
  CHECK(made == NULL && message != NULL && strstr(message, "operation") != NULL);
  nodepart_message_free(message);
  CHECK_STATUS(nodepart_nodeset_update(b, (nodepart_op)-1, b, NULL), NODEPART_ERR_INVALID_ARGUMENT);
  check_fold(b, "m1,n[4-9]");
  nodepart_nodeset_free(b);
}

/* ---- NULL handles and pointers ---- */

static nodepart_nodeset* some_set;
static nodepart_resolver* some_resolver;

static nodepart_status null_parse(char** m) {
  return nodepart_nodeset_parse(NULL, NULL, &some_set, NULL, m);
}
static nodepart_status null_parse_out(char** m) {
  return nodepart_nodeset_parse("n1", NULL, NULL, NULL, m);
}
static nodepart_status null_names(char** m) {
  return nodepart_nodeset_from_names(NULL, 2, &some_set, NULL, m);
}
static nodepart_status null_copy(char** m) { return nodepart_nodeset_copy(NULL, &some_set, m); }
static nodepart_status null_copy_out(char** m) { return nodepart_nodeset_copy(some_set, NULL, m); }
static nodepart_status null_fold(char** m) { return nodepart_nodeset_fold(NULL, NULL, 0, NULL, m); }
static nodepart_status null_fold_buffer(char** m) {
  return nodepart_nodeset_fold(some_set, NULL, 8, NULL, m);
}
static nodepart_status null_count(char** m) {
  uint64_t c;
  return nodepart_nodeset_count(NULL, &c, m);
}
static nodepart_status null_count_out(char** m) {
  return nodepart_nodeset_count(some_set, NULL, m);
}
static nodepart_status null_name_at(char** m) {
  return nodepart_nodeset_name_at(NULL, 0, NULL, 0, NULL, m);
}
static nodepart_status null_combine(char** m) {
  nodepart_nodeset* o;
  return nodepart_nodeset_combine(some_set, NODEPART_UNION, NULL, &o, m);
}
static nodepart_status null_combine_out(char** m) {
  return nodepart_nodeset_combine(some_set, NODEPART_UNION, some_set, NULL, m);
}
static nodepart_status null_update(char** m) {
  return nodepart_nodeset_update(NULL, NODEPART_UNION, some_set, m);
}
static nodepart_status null_load_out(char** m) { return nodepart_resolver_load(NULL, NULL, m); }
static nodepart_status null_sources(char** m) {
  char** n;
  return nodepart_resolver_sources(NULL, &n, NULL, m);
}
static nodepart_status null_sources_out(char** m) {
  return nodepart_resolver_sources(some_resolver, NULL, NULL, m);
}
static nodepart_status null_groups(char** m) {
  char** n;
  return nodepart_resolver_groups(NULL, NULL, &n, NULL, m);
}
static nodepart_status null_node_groups(char** m) {
  char** n;
  return nodepart_resolver_node_groups(some_resolver, NULL, NULL, &n, NULL, m);
}

static void test_null_arguments(nodepart_resolver* groups) {
  static const struct {
    const char* name;
    nodepart_status (*call)(char**);
  } cases[] = {
      {"parse", null_parse},
      {"parse out", null_parse_out},
      {"from names", null_names},
      {"copy", null_copy},
      {"copy out", null_copy_out},
      {"fold", null_fold},
      {"fold buffer", null_fold_buffer},
      {"count", null_count},
      {"count out", null_count_out},
      {"name at", null_name_at},
      {"combine", null_combine},
      {"combine out", null_combine_out},
      {"update", null_update},
      {"load out", null_load_out},
      {"sources", null_sources},
      {"sources out", null_sources_out},
      {"groups", null_groups},
      {"node groups", null_node_groups},
  };
  some_set = parsed("n1", NULL);
  some_resolver = groups;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    current_case = cases[i].name;
    char* message = NULL;
    CHECK_STATUS(cases[i].call(&message), NODEPART_ERR_INVALID_ARGUMENT);
    CHECK(message != NULL && strstr(message, "NULL") != NULL);
    nodepart_message_free(message);
    CHECK_STATUS(cases[i].call(NULL), NODEPART_ERR_INVALID_ARGUMENT); /* no message asked */
  }
  check_fold(some_set, "n1");
  nodepart_nodeset_free(some_set);
  nodepart_nodeset_free(NULL);
  nodepart_resolver_free(NULL);
  nodepart_names_free(NULL);
  nodepart_message_free(NULL);
}

/* ---- The group resolver ---- */

static void check_names(char** names, size_t count, const char* want) {
  char joined[256] = "";
  for (size_t i = 0; i < count; ++i) {
    CHECK(names[i] != NULL);
    if (i > 0) strcat(joined, " ");
    strcat(joined, names[i]);
  }
  CHECK(names[count] == NULL);
  CHECK_TEXT(joined, want);
  nodepart_names_free(names);
}

static void test_resolver(nodepart_resolver* groups) {
  char** names = NULL;
  size_t count = 0;
  current_case = "sources";
  CHECK_STATUS(nodepart_resolver_sources(groups, &names, &count, NULL), NODEPART_OK);
  check_names(names, count, "capi other cyc");

  const struct {
    const char* source;
    const char* node; /* NULL: the source's groups */
    nodepart_status status;
    const char* names;
  } cases[] = {
      {NULL, NULL, NODEPART_OK, "all rack1 rack2"},
      {"", NULL, NODEPART_OK, "all rack1 rack2"},
      {"other", NULL, NODEPART_OK, "g1"},
      {"nosrc", NULL, NODEPART_ERR_UNKNOWN_SOURCE, NULL},
      {NULL, "n3", NODEPART_OK, "all rack1 rack2"},
      {NULL, "n8", NODEPART_OK, "all rack2"},
      {NULL, "z1", NODEPART_OK, ""},
      {"other", "x2", NODEPART_OK, "g1"},
      {"nosrc", "n1", NODEPART_ERR_UNKNOWN_SOURCE, NULL},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    current_case =
        cases[i].node ? cases[i].node : (cases[i].source ? cases[i].source : "(default)");
    names = NULL;
    count = 99;
    char* message = NULL;
    const nodepart_status status =
        cases[i].node == NULL
            ? nodepart_resolver_groups(groups, cases[i].source, &names, &count, &message)
            : nodepart_resolver_node_groups(groups, cases[i].source, cases[i].node, &names, &count,
                                            &message);
    CHECK_STATUS(status, cases[i].status);
    if (status == NODEPART_OK) {
      CHECK(message == NULL);
      check_names(names, count, cases[i].names);
    } else {
      CHECK(names == NULL && count == 99 && message != NULL);
      nodepart_message_free(message);
    }
  }
}

/* The configuration through the search places: $CLUSTERSHELL_CFGDIR is read last, so its
 * groups.conf's default is the default; a missing file is no configuration; a malformed one is
 * refused with its place. */
static void test_load(const char* dir) {
  current_case = "search places";
  CHECK(setenv("CLUSTERSHELL_CFGDIR", dir, 1) == 0);
  nodepart_resolver* found = NULL;
  CHECK_STATUS(nodepart_resolver_load(NULL, &found, NULL), NODEPART_OK);
  char** names = NULL;
  size_t count = 0;
  CHECK_STATUS(nodepart_resolver_sources(found, &names, &count, NULL), NODEPART_OK);
  CHECK(count >= 3);
  CHECK_TEXT(names[0], "capi");
  nodepart_names_free(names);
  nodepart_nodeset* set = parsed("@rack2", found);
  check_fold(set, "n[3-8]");
  nodepart_nodeset_free(set);
  nodepart_resolver_free(found);

  current_case = "missing file";
  nodepart_resolver* none = NULL;
  CHECK_STATUS(nodepart_resolver_load("/nonexistent/groups.conf", &none, NULL), NODEPART_OK);
  set = NULL;
  char* message = NULL;
  CHECK_STATUS(nodepart_nodeset_parse("@rack1", none, &set, NULL, &message),
               NODEPART_ERR_UNKNOWN_SOURCE);
  CHECK(set == NULL && strstr(message, "no default group source") != NULL);
  nodepart_message_free(message);
  nodepart_resolver_free(none);

  current_case = "malformed file";
  char path[512];
  snprintf(path, sizeof path, "%s/bad.conf", dir);
  nodepart_resolver* bad = NULL;
  message = NULL;
  CHECK_STATUS(nodepart_resolver_load(path, &bad, &message), NODEPART_ERR_CONFIG);
  CHECK(bad == NULL && message != NULL && strstr(message, "bad.conf:1") != NULL);
  nodepart_message_free(message);
}

/* ---- Out of memory, in a child under an address-space limit ---- */

static void test_out_of_memory(void) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  fprintf(stderr, "out of memory: not under a sanitizer, which reserves the address space\n");
#else
  current_case = "out of memory";
  enum { kNames = 4 * 1000 * 1000 };
  static char name[256];
  memset(name, 'a', sizeof name - 1);
  const char** names = malloc(kNames * sizeof *names);
  CHECK(names != NULL);
  for (size_t i = 0; i < kNames; ++i) names[i] = name;
  fflush(NULL);
  const pid_t child = fork();
  CHECK(child >= 0);
  if (child == 0) {
    /* The names' copies need a gigabyte: the limit leaves the process 256 MiB more. */
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == NULL || fscanf(statm, "%ld", &pages) != 1) _exit(3);
    fclose(statm);
    const rlim_t limit = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + ((rlim_t)256 << 20);
    const struct rlimit rl = {limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    nodepart_nodeset* set = NULL;
    char* message = NULL;
    const nodepart_status status = nodepart_nodeset_from_names(names, kNames, &set, NULL, &message);
    _exit(status == NODEPART_ERR_NO_MEMORY && set == NULL ? 0 : 1);
  }
  int wstatus = 0;
  CHECK(waitpid(child, &wstatus, 0) == child);
  CHECK(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  free(names);
#endif
}

/* ---- Fixtures ---- */

static void write_file(const char* dir, const char* file, const char* text) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", dir, file);
  FILE* out = fopen(path, "w");
  CHECK(out != NULL);
  CHECK(fputs(text, out) >= 0);
  CHECK(fclose(out) == 0);
}

int main(void) {
  current_case = "version";
  CHECK_TEXT(nodepart_version(), NODEPART_TEST_VERSION);
  CHECK_TEXT(nodepart_status_name(NODEPART_ERR_PARSE), "NODEPART_ERR_PARSE");
  CHECK_TEXT(nodepart_status_name((nodepart_status)99), "unknown");

  char dir[] = "/tmp/nodepart_c_test.XXXXXX";
  CHECK(mkdtemp(dir) != NULL);
  write_file(dir, "groups", "rack1: n[1-4]\nrack2: n[3-8]\nall: @rack1,@rack2\n");
  char conf[2048];
  snprintf(conf, sizeof conf,
           "[Main]\ndefault: capi\n\n"
           "[capi]\nmap: sed -n 's/^$GROUP: *//p' %s/groups\nlist: sed -n 's/:.*//p' %s/groups\n\n"
           "[other]\nmap: echo x[1-2]\nlist: echo g1\n\n"
           "[cyc]\nmap: echo @loop\nlist: echo loop\n",
           dir, dir);
  write_file(dir, "groups.conf", conf);
  write_file(dir, "bad.conf", "[Main\n");

  char path[512];
  snprintf(path, sizeof path, "%s/groups.conf", dir);
  nodepart_resolver* groups = NULL;
  char* message = NULL;
  CHECK_STATUS(nodepart_resolver_load(path, &groups, &message), NODEPART_OK);
  CHECK(groups != NULL && message == NULL);

  test_parse(groups);
  test_from_names();
  test_copy_and_names();
  test_fold_buffers();
  test_operations();
  test_null_arguments(groups);
  test_resolver(groups);
  test_load(dir);
  test_out_of_memory();
  nodepart_resolver_free(groups);

  const char* files[] = {"groups", "groups.conf", "bad.conf"};
  for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
    snprintf(path, sizeof path, "%s/%s", dir, files[i]);
    unlink(path);
  }
  rmdir(dir);
  puts("nodepart_c_test: all passed");
  return 0;
}
