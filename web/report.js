// Draws the report from the JSON of #report-data with Vega-Lite. window.reportStatus tells a
// test how many charts the page meant to draw, how many it drew and what failed.
(function () {
  "use strict";
  const status = { expected: 0, drawn: 0, errors: [], done: false, seconds: 0, scriptStart: performance.now() / 1000 };
  window.reportStatus = status;
  const data = JSON.parse(document.getElementById("report-data").textContent);
  const schema = "https://vega.github.io/schema/vega-lite/v6.json";
  const embedOptions = {
    renderer: "canvas",
    actions: { export: true, source: false, compiled: false, editor: false },
  };
  const number = (v, digits) =>
    v === null || v === undefined ? "" : Number(v).toPrecision(digits || 4).replace(/\.?0+(e|$)/, "$1");
  const element = (tag, text, className) => {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  };
  const ordinal = (n) => {
    const tens = n % 100;
    const suffix = tens >= 11 && tens <= 13 ? "th" : ["th", "st", "nd", "rd"][n % 10] || "th";
    return n.toLocaleString("en") + suffix;
  };
  const pending = [];
  // One chart: a div.chart inside `parent`, drawn by vega-embed; `after` gets the view.
  const chart = (parent, spec, after) => {
    const div = element("div", undefined, "chart");
    parent.appendChild(div);
    status.expected += 1;
    spec.$schema = schema;
    const drawing = vegaEmbed(div, spec, embedOptions)
      .then((result) => (after ? Promise.resolve(after(result.view)).then(() => result) : result))
      .then((result) => result.view.runAsync())
      .then(() => {
        status.drawn += 1;
      })
      .catch((error) => {
        status.errors.push(String(error && error.stack ? error.stack : error));
        div.textContent = "This chart could not be drawn: " + error;
      });
    pending.push(drawing);
    return div;
  };
  const thinningNote = () => {
    const s = data.series;
    return (s.step > 1
      ? `every ${ordinal(s.step)} of ${s.records.toLocaleString("en")} records shown (and the last)`
      : `all ${s.records.toLocaleString("en")} records`) +
      (s.source === "totals.csv" ? " of totals.csv" : "");
  };

  // Summary.
  const summary = data.summary;
  const facts = document.getElementById("summary-table");
  const fact = (name, value) => {
    if (value === undefined || value === null || value === "") return;
    const row = facts.insertRow();
    row.insertCell().textContent = name;
    row.insertCell().textContent = typeof value === "object" ? JSON.stringify(value) : String(value);
  };
  fact("script", summary.script);
  fact("seed", summary.seed);
  fact("run parameter", summary.run_parameter);
  if (summary.defines && Object.keys(summary.defines).length > 0) {
    fact("defines", Object.entries(summary.defines).map(([k, v]) => `${k}=${v}`).join(", "));
  }
  fact("lattice", summary.lattice.join(" × ") + " cells");
  fact("iterations", summary.iterations !== undefined ? summary.iterations : summary.last_iteration);
  fact("records in results.nc", summary.records +
       (summary.record_every && summary.record_every !== "1"
         ? ` (every ${ordinal(Number(summary.record_every))} recorded iteration)` : ""));
  fact("started", summary.start_time);
  fact("ended", summary.end_time);
  if (summary.wall_seconds !== undefined) {
    const setup = summary.setup_wall_seconds !== undefined
      ? ` (${number(summary.setup_wall_seconds, 3)} s to set up)` : "";
    fact("time", `${number(summary.wall_seconds, 3)} s wall${setup}, ${number(summary.cpu_seconds, 3)} s CPU`);
  }
  fact("exit status", summary.exit_status);
  fact("microcosm version", summary.version);
  fact("command line", summary.command_line);
  fact("warnings in log.txt", summary.warnings);
  if (summary.warning_messages.length > 0) {
    const warnings = document.getElementById("warnings");
    warnings.appendChild(element("p", "The first messages of log.txt (events left out):", "hint"));
    warnings.appendChild(element("pre", summary.warning_messages.join("\n"), "messages"));
  }
  if (data.missing.length > 0) {
    const note = document.getElementById("missing");
    note.hidden = false;
    note.textContent = "Not found in the run folder: " + data.missing.join(", ") +
      ". The report shows what the other files hold.";
  }

  // Populations over time, with the events.
  const iterations = data.series.iterations;
  const populationNames = data.populations.map((p) => p.name);
  if (data.populations.length > 0) {
    const rows = [];
    data.populations.forEach((p) => {
      p.sizes.forEach((v, i) => {
        if (v !== null && v > 0) rows.push({ iteration: iterations[i], population: p.name, size: v });
      });
    });
    const events = data.events.shown;
    const eventNote = data.events.total > events.length
      ? `; the first ${events.length} of ${data.events.total} events marked` : "";
    const layers = [
      {
        params: [{ name: "shown", select: { type: "point", fields: ["population"] }, bind: "legend" }],
        mark: { type: "line", clip: true, strokeWidth: 1.8 },
        encoding: {
          x: { field: "iteration", type: "quantitative", title: "iteration" },
          y: { field: "size", type: "quantitative", scale: { type: "log" }, title: "size (individuals)" },
          color: { field: "population", type: "nominal", scale: { domain: populationNames },
                   legend: { title: "population", symbolLimit: 60 } },
          opacity: { condition: { param: "shown", value: 1 }, value: 0.06 },
        },
      },
      {
        params: [{ name: "hover", select: { type: "point", on: "pointerover", nearest: true,
                                            clear: "pointerout" } }],
        mark: { type: "point", filled: true, size: 50 },
        encoding: {
          x: { field: "iteration", type: "quantitative" },
          y: { field: "size", type: "quantitative", scale: { type: "log" } },
          color: { field: "population", type: "nominal", scale: { domain: populationNames }, legend: null },
          opacity: { condition: { param: "hover", empty: false, value: 1 }, value: 0 },
          tooltip: [
            { field: "population", type: "nominal" },
            { field: "iteration", type: "quantitative" },
            { field: "size", type: "quantitative", format: ".4~g" },
          ],
        },
      },
    ];
    if (events.length > 0) {
      const kinds = [["mutation", "#b2182b"], ["transfer", "#2166ac"], ["gene loss", "#4d4d4d"],
                     ["phage added", "#762a83"], ["other", "#8c6d31"]]
        .filter(([kind]) => events.some((e) => e.kind === kind));
      layers.push({
        data: { values: events },
        mark: { type: "rule", strokeDash: [4, 3], strokeWidth: 1.2 },
        encoding: {
          x: { field: "iteration", type: "quantitative" },
          stroke: { field: "kind", type: "nominal", title: "event",
                    scale: { domain: kinds.map((k) => k[0]), range: kinds.map((k) => k[1]) } },
          tooltip: [
            { field: "iteration", type: "quantitative" },
            { field: "kind", type: "nominal", title: "event" },
            { field: "text", type: "nominal", title: "message" },
          ],
        },
      });
    }
    chart(document.getElementById("population-chart"), {
      title: { text: "Population sizes (lattice totals)", subtitle: thinningNote() + eventNote },
      width: "container",
      height: 340,
      data: { values: rows },
      layer: layers,
      resolve: { scale: { color: "independent" } },
    });
  } else {
    document.getElementById("population-chart").textContent = "The run recorded no population.";
  }

  // Substrates over time.
  if (data.substrates.length > 0) {
    const rows = [];
    let low = Infinity;
    let high = 0;
    data.substrates.forEach((s) => {
      s.means.forEach((v, i) => {
        if (v === null) return;
        rows.push({ iteration: iterations[i], substrate: s.name, concentration: v });
        if (v > 0) low = Math.min(low, v);
        high = Math.max(high, v);
      });
    });
    const positive = rows.every((r) => r.concentration > 0);
    const logarithmic = positive && high / low > 1000;
    chart(document.getElementById("substrate-chart"), {
      title: { text: "Substrate concentrations (volume-weighted lattice mean)",
               subtitle: thinningNote() + (logarithmic ? "; logarithmic scale" : "") },
      width: "container",
      height: 280,
      data: { values: rows },
      params: [{ name: "shown", select: { type: "point", fields: ["substrate"] }, bind: "legend" }],
      mark: { type: "line", clip: true },
      encoding: {
        x: { field: "iteration", type: "quantitative" },
        y: { field: "concentration", type: "quantitative", title: "concentration (mol l-1)",
             scale: logarithmic ? { type: "log" } : {} },
        color: { field: "substrate", type: "nominal", scale: { domain: data.substrates.map((s) => s.name) } },
        opacity: { condition: { param: "shown", value: 1 }, value: 0.06 },
        tooltip: [
          { field: "substrate", type: "nominal" },
          { field: "iteration", type: "quantitative" },
          { field: "concentration", type: "quantitative", format: ".4~g" },
        ],
      },
    });
  } else {
    document.getElementById("substrate-chart").textContent = "The run declared no substrate.";
  }

  // Space: one chart per population and substrate, its data swapped when the slider moves.
  const space = data.space;
  const frames = space.frames;
  const [nx, ny, nz] = space.shape;
  const fields = [];
  data.populations.forEach((p, i) => fields.push({ title: p.name, group: "populations", index: i,
                                                   unit: "individuals", scheme: "viridis" }));
  data.substrates.forEach((s, i) => fields.push({ title: s.name, group: "substrates", index: i,
                                                  unit: "mol l-1", scheme: "blues" }));
  const cellRows = (frame, field) => {
    const values = frame[field.group][field.index];
    const rows = [];
    for (let x = 0; x < nx; ++x) {
      for (let y = 0; y < ny; ++y) {
        for (let z = 0; z < nz; ++z) {
          const v = values[(x * ny + y) * nz + z];
          if (v !== null) rows.push({ x: x + 1, y: y + 1, z: z + 1, value: v });
        }
      }
    }
    return rows;
  };
  const views = [];
  const slider = document.getElementById("record-slider");
  const sliderLabel = document.getElementById("record-label");
  const frameLabel = (k) => {
    const frame = frames[k];
    return `iteration ${frame.iteration} (record ${frame.record + 1} of ${space.records}` +
      (frames.length < space.records ? `; ${frames.length} records spread over the run are in this page)` : ")");
  };
  const showFrame = (k) => {
    const frame = frames[k];
    sliderLabel.textContent = frameLabel(k);
    return Promise.all(views.map(({ view, field }) =>
      view.change("cells", vega.changeset().remove(() => true).insert(cellRows(frame, field))).runAsync()));
  };
  if (frames.length > 0 && fields.length > 0) {
    slider.max = String(frames.length - 1);
    slider.value = String(frames.length - 1);
    const axes = [nx, ny, nz].map((n, a) => ({ n, name: "xyz"[a] })).filter((a) => a.n > 1);
    // Cells as large as fit: a map at most about 260 pixels across, the z slices of a 3D
    // lattice side by side within about 1,100.
    const slices = axes.length === 3 ? nz : 1;
    const cellSize = Math.max(3, Math.min(28, Math.floor(260 / Math.max(nx, ny)),
                                          Math.floor((1100 - 70 * slices) / (slices * nx))));
    fields.forEach((field) => {
      let low = Infinity;
      let high = -Infinity;
      frames.forEach((frame) => frame[field.group][field.index].forEach((v) => {
        if (v !== null) {
          low = Math.min(low, v);
          high = Math.max(high, v);
        }
      }));
      if (!(low <= high)) {
        low = 0;
        high = 1;
      }
      if (low === high) high = low + 1;
      const color = {
        field: "value", type: "quantitative", title: null,
        legend: { format: field.group === "populations" ? ".3~s" : ".3~g" },
        scale: { scheme: field.scheme, domain: [low, high], type: field.group === "populations" ? "symlog" : "linear" },
      };
      const tooltip = [
        { field: "x", type: "ordinal" }, { field: "y", type: "ordinal" }, { field: "z", type: "ordinal" },
        { field: "value", type: "quantitative", format: ".4~g", title: field.unit },
      ];
      let spec;
      if (axes.length <= 1) {
        const along = axes.length === 1 ? axes[0].name : "x";
        spec = {
          width: 360, height: 180,
          mark: { type: "line", point: true },
          encoding: {
            x: { field: along, type: "quantitative", title: `cell ${along}`, axis: { tickMinStep: 1 } },
            y: { field: "value", type: "quantitative", title: field.unit, scale: { domain: [Math.min(0, low), high] } },
            tooltip,
          },
        };
      } else {
        const [a, b] = nz > 1 && axes.length === 2 ? [axes[0], axes[1]] : [{ name: "x", n: nx }, { name: "y", n: ny }];
        const heat = {
          width: a.n * cellSize, height: b.n * cellSize,
          mark: { type: "rect" },
          encoding: {
            x: { field: a.name, type: "ordinal", title: a.name, axis: { labelOverlap: "greedy", labelAngle: a.n > 9 ? -90 : 0 } },
            y: { field: b.name, type: "ordinal", title: b.name, sort: "descending", axis: { labelOverlap: "greedy" } },
            color, tooltip,
          },
        };
        // One map per z slice, side by side, each showing its slice of the one data set.
        spec = axes.length === 3
          ? {
              hconcat: Array.from({ length: nz }, (_, k) => ({
                ...heat,
                title: { text: `z = ${k + 1}`, fontSize: 11, fontWeight: "normal" },
                transform: [{ filter: `datum.z === ${k + 1}` }],
              })),
              resolve: { scale: { color: "shared" } },
            }
          : heat;
      }
      spec.title = { text: field.title, anchor: "start",
                     subtitle: field.group === "populations" ? "population size per cell (individuals)" : "concentration per cell (mol l-1)" };
      // The first record drawn is in the spec, so that the layout is made with data in it.
      spec.data = { name: "cells", values: cellRows(frames[frames.length - 1], field) };
      chart(document.getElementById("space-charts"), spec, (view) => {
        views.push({ view, field });
      });
    });
    sliderLabel.textContent = frameLabel(frames.length - 1);
    slider.addEventListener("input", () => {
      showFrame(Number(slider.value)).catch((error) => status.errors.push(String(error)));
    });
  } else {
    document.getElementById("space-charts").textContent = "No record of space in results.nc.";
    slider.disabled = true;
  }

  // Genotypes: the table and the allele spectra of the last write-out.
  const table = document.getElementById("genotype-table");
  const head = table.createTHead().insertRow();
  ["#", "name", "kind", "code", "first iteration", "first cell", "final size"].forEach((h) => {
    head.appendChild(element("th", h));
  });
  const body = table.createTBody();
  data.populations.forEach((p, i) => {
    const row = body.insertRow();
    const cells = [String(i + 1), p.name, p.kind, p.code,
                   p.first_iteration === null ? "" : String(p.first_iteration),
                   p.first_cell.length === 3 ? `(${p.first_cell.join(", ")})` : "",
                   number(p.final_size, 6)];
    cells.forEach((text, c) => {
      const cell = row.insertCell();
      if (c === 3) {
        cell.appendChild(element("code", text));
      } else {
        cell.textContent = text;
      }
      if (c === 0 || c >= 4) cell.className = "number";
    });
  });
  const geneLetters = ["N", "S", "P", "I"];
  const byPopulation = new Map();
  data.alleles.rows.forEach(([population, type, gene, value, frequency]) => {
    if (!byPopulation.has(population)) byPopulation.set(population, []);
    byPopulation.get(population).push({
      gene: (geneLetters[type] || "?") + gene, order: type * 100000 + gene, value,
      allele: number(value, 6), frequency,
    });
  });
  document.getElementById("allele-title").textContent = data.alleles.iteration === null
    ? "Allele spectra: none recorded"
    : `Allele spectra at the last write-out (iteration ${data.alleles.iteration})`;
  [...byPopulation.keys()].sort((a, b) => a - b).forEach((population) => {
    const rows = byPopulation.get(population);
    const name = data.populations[population] ? data.populations[population].name : `population ${population + 1}`;
    chart(document.getElementById("allele-charts"), {
      title: { text: name, subtitle: "allele frequency per gene" },
      data: { values: rows },
      facet: { field: "gene", type: "nominal", title: null, sort: { field: "order", op: "min" } },
      columns: 6,
      spec: {
        width: 90, height: 90,
        mark: { type: "bar", tooltip: true },
        encoding: {
          x: { field: "allele", type: "ordinal", sort: { field: "value" }, title: "allele value" },
          y: { field: "frequency", type: "quantitative", scale: { domain: [0, 1] } },
          color: { field: "gene", type: "nominal", legend: null },
        },
      },
      resolve: { scale: { x: "independent" } },
    });
  });

  // The script, one numbered line each.
  const script = data.script.replace(/\n$/, "").split("\n");
  document.getElementById("script-summary").textContent =
    `Show the script (${data.script === "" ? 0 : script.length} lines)`;
  const pre = document.getElementById("script-text");
  if (data.script !== "") {
    script.forEach((line) => pre.appendChild(element("span", line, "line")));
  }

  Promise.all(pending).then(() => {
    status.seconds = performance.now() / 1000;
    status.done = true;
  });
})();
