# SPDX-License-Identifier: MIT
"""The table of figures against their targets that the ratio scripts print."""


class TargetTable:
    def __init__(self):
        self.rows = []

    def row(self, what, value, target, met=None):
        """Adds a figure; `met` is None for a figure shown for scale only."""
        self.rows.append((what, value, target, "" if met is None else "met" if met else "NOT met"))

    def print(self, context):
        """Prints the machine from a Google Benchmark run's context, then the table in Markdown."""
        print(f"machine: {context.get('num_cpus')} CPUs at {context.get('mhz_per_cpu')} MHz, "
              f"{context.get('host_name')}, {context.get('date')}")
        print("| figure | measured | target | result |")
        print("|---|---|---|---|")
        for r in self.rows:
            print("| " + " | ".join(r) + " |")
