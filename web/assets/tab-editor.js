// Placeholder for the recipe editor until its real module lands.
export function openEditor() {}
