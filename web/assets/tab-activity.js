// Placeholder for the activity tab until its real module lands.
export async function render(panel) {
  const line = document.createElement("p");
  line.className = "hint";
  line.textContent = "This tab is coming soon.";
  panel.replaceChildren(line);
}

// Puts the logbook filter back to its defaults.
export function resetFilter() {}

// Moves the focus to the logbook search box.
export function focusSearch() {}

