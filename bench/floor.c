/* The floor for the whole-program comparison: a minimal statically linked C program that writes
 * the same five records as nodepart, with one write each, taking the local time once. */
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char *const records[] = {
    "{\"level\":\"error\",\"error\":\"partition exists\",\"time\":\"%s\",\"message\":\"something went wrong...\"}\n",
    "{\"level\":\"error\",\"error\":\"node exists: nid0001\",\"time\":\"%s\",\"message\":\"something went wrong...\"}\n",
    "{\"level\":\"info\",\"manager.partitions\":[{\"ID\":\"test1\",\"Members\":[\"nid0003\",\"nid0001\"]},{\"ID\":\"test2\",\"Members\":[\"nid0002\"]}],\"time\":\"%s\",\"message\":\"partition manager\"}\n",
    "{\"level\":\"info\",\"group\":{\"Name\":\"group1\",\"Labels\":[\"nid0001\",\"nid0002\",\"hello\"]},\"found node IDs in manager\":\"[\\\"nid0001\\\",\\\"nid0002\\\"]\",\"partitions containing found nodes\":\"[\\\"test1\\\",\\\"test2\\\"]\",\"time\":\"%s\",\"message\":\"group 1\"}\n",
    "{\"level\":\"info\",\"group\":{\"Name\":\"group2\",\"Labels\":[\"nid0001\",\"nid0003\",\"world\"]},\"found node IDs in manager\":\"[\\\"nid0001\\\",\\\"nid0003\\\"]\",\"partitions containing found nodes\":\"[\\\"test1\\\"]\",\"time\":\"%s\",\"message\":\"group 2\"}\n",
};

int main(void) {
  const time_t now = time(NULL);
  struct tm local;
  char stamp[40];
  if (localtime_r(&now, &local) == NULL) return 0;
  size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  if (offset == 0) {
    stamp[n++] = 'Z';
    stamp[n] = '\0';
  } else {
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    snprintf(stamp + n, sizeof stamp - n, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
             minutes % 60);
  }
  for (size_t i = 0; i < sizeof records / sizeof records[0]; ++i) {
    char line[1024];
    const int length = snprintf(line, sizeof line, records[i], stamp);
    if (length > 0 && write(2, line, (size_t)length) < 0) continue;
  }
  return 0;
}
