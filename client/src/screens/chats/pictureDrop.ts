// Pictures dropped on or pasted into a chat screen go to the composer.

function firstImageFile(files: Iterable<File>): File | undefined {
  return Array.from(files).find((f) => f.type.startsWith('image/'));
}

export function pictureDropHandlers(deps: { setDragOver: (on: boolean) => void; send: (file: File) => void }) {
  return {
    onDragOver: (e: DragEvent) => {
      if (!e.dataTransfer?.types.includes('Files')) return;
      e.preventDefault();
      deps.setDragOver(true);
    },
    onDragLeave: (e: DragEvent) => {
      const to = e.relatedTarget as Node | null;
      if (!to || !(e.currentTarget as Node).contains(to)) deps.setDragOver(false);
    },
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      deps.setDragOver(false);
      const file = firstImageFile(e.dataTransfer?.files ?? []);
      if (file) deps.send(file);
    },
    onPaste: (e: ClipboardEvent) => {
      const item = Array.from(e.clipboardData?.items ?? []).find((i) => i.type.startsWith('image/'));
      const file = item?.getAsFile();
      if (!file) return;
      e.preventDefault();
      deps.send(file);
    },
  };
}
