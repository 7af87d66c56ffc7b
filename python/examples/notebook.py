"""The notebook example of docs/python.md: simulate, plot, fit. Run it as
PYTHONPATH=build/python python3 python/examples/notebook.py docs/"""
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt

import torvale

out = sys.argv[1] if len(sys.argv) > 1 else "."

# Ten series of 100 reactions at the window's initial parameters.
df = torvale.simulate(reactions=100, series=10, seed=5)
print(df.head())

fig, ax = plt.subplots(figsize=(6, 3.5))
ax.hist(df["reaction_time"], bins=40, color="#7890d8", edgecolor="#27408b")
ax.axvline(df["stationary_mean"].iloc[0], color="red", linestyle="--", label="stationary mean")
ax.set_xlabel("reaction time")
ax.set_ylabel("reactions")
ax.legend()
fig.tight_layout()
fig.savefig(f"{out}/python-histogram.png", dpi=100)

# The inhibition path of the second reaction, with the window's markers.
path = torvale.trajectory(reaction=2, seed=5)
fig, ax = plt.subplots(figsize=(6, 3.5))
line = path[path["element"] == "trajectory"]
ax.plot(line["x"], line["y"], color="blue", label="trajectory")
styles = {"work ends": ("s", "red"), "decay ends": ("o", "green"), "reaction time": ("v", "gold")}
for name, (marker, colour) in styles.items():
    points = path[path["element"] == name]
    ax.plot(points["x"], points["y"], marker, color=colour, markeredgecolor="black", label=name, clip_on=False)
ax.set_ylim(0, 10)
ax.set_xlabel("time")
ax.set_ylabel("inhibition")
ax.legend(loc="upper right", fontsize="small")
fig.tight_layout()
fig.savefig(f"{out}/python-trajectory.png", dpi=100)

result = torvale.fit(df, seed=1)
print(result.estimates.T)
