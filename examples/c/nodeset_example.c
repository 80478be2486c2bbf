// SPDX-License-Identifier: MIT
/* nodeset_example EXPRESSION [GROUPS.CONF]: the folded set, its count and its names, through
 * libnodepart.so; with GROUPS.CONF, "@group" is read through that group configuration.
 * Build: cc nodeset_example.c $(pkg-config --cflags --libs nodepart-c) */
#include <nodepart.h>
#include <stdio.h>
#include <stdlib.h>

static int failed(const char* what, nodepart_status status, char* message) {
  fprintf(stderr, "%s: %s: %s\n", what, nodepart_status_name(status),
          message != NULL ? message : "(no message)");
  nodepart_message_free(message);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s EXPRESSION [GROUPS.CONF]\n", argv[0]);
    return 2;
  }
  char* message = NULL;
  nodepart_resolver* groups = NULL;
  nodepart_status status;
  if (argc == 3) {
    status = nodepart_resolver_load(argv[2], &groups, &message);
    if (status != NODEPART_OK) return failed("groups", status, message);
  }

  nodepart_nodeset* set = NULL;
  size_t offset = 0;
  status = nodepart_nodeset_parse(argv[1], groups, &set, &offset, &message);
  nodepart_resolver_free(groups);
  if (status != NODEPART_OK) {
    if (offset != NODEPART_NO_OFFSET) fprintf(stderr, "at byte %zu of the expression\n", offset);
    return failed("parse", status, message);
  }

  /* Ask the size first, as with snprintf, then fold into a buffer of that size. */
  size_t needed = 0;
  nodepart_nodeset_fold(set, NULL, 0, &needed, NULL);
  char* folded = malloc(needed + 1);
  if (folded == NULL) return 1;
  status = nodepart_nodeset_fold(set, folded, needed + 1, NULL, &message);
  if (status != NODEPART_OK) return failed("fold", status, message);

  uint64_t count = 0;
  nodepart_nodeset_count(set, &count, NULL);
  printf("%s\n%llu\n", folded, (unsigned long long)count);
  free(folded);

  /* The names in nodeset -e's order; a name longer than the buffer is cut and reported. */
  for (uint64_t i = 0; i < count; ++i) {
    char name[256];
    status = nodepart_nodeset_name_at(set, i, name, sizeof name, NULL, &message);
    if (status != NODEPART_OK) return failed("name", status, message);
    printf("%s%s", i > 0 ? " " : "", name);
  }
  printf("\n");
  nodepart_nodeset_free(set);
  return 0;
}
