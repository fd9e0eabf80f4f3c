// The quiet warning shown while the device store is filling up.

export function storeNearlyFullText(percent: number): string {
  return (
    `Пам’ять пристрою майже заповнена (${percent} %). ` +
    'Видаліть чати з картинками чи голосовими або зменште час життя повідомлень, щоб нові повідомлення не загубились.'
  );
}
